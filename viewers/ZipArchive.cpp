#include "viewers/ZipArchive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "files/AtomicFile.h"
#include "files/PositionedIo.h"
#include "source/VelmarUtils.h"

namespace pyratile {
namespace {

// Written low byte first, this one stands in the archive as "PK" and the bytes 3 and 4.
constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralRecordSignature = 0x02014b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint16_t kZip64ExtraTag = 0x0001;

// Central directory records kept in memory before they go to their file.
constexpr std::size_t kRecordBatch = 1 << 20;

// In a ZIP field the largest value also means "look in the ZIP64 record", so a real value equal to
// it needs ZIP64 as well; hence the >= in the tests below.
constexpr uint16_t kMax16 = 0xFFFF;
constexpr uint32_t kMax32 = 0xFFFFFFFF;

// Versions as "major * 10 + minor": 1.0 reads stored files, 4.5 ZIP64.
constexpr uint16_t kVersionStored = 10;
constexpr uint16_t kVersionZip64 = 45;
constexpr uint16_t kMadeOnUnix = 3 << 8;
constexpr uint16_t kUtf8Names = 1 << 11;

// Unix modes in the high half of the external attributes, so that unzip restores them.
constexpr uint32_t kFileAttributes = 0100644u << 16;

// Low byte first on any machine: 0x1234 is written as 34 12. Put32 and Put64 build on this, low
// half first.
void Put16(std::string& bytes, uint16_t value) {
  bytes += static_cast<char>(value & 0xFF);
  bytes += static_cast<char>(value >> 8);
}

void Put32(std::string& bytes, uint32_t value) {
  Put16(bytes, static_cast<uint16_t>(value & 0xFFFF));
  Put16(bytes, static_cast<uint16_t>(value >> 16));
}

void Put64(std::string& bytes, uint64_t value) {
  Put32(bytes, static_cast<uint32_t>(value & kMax32));
  Put32(bytes, static_cast<uint32_t>(value >> 32));
}

// The fields that every record of an entry shares, from "version needed" to the name's length.
void PutCommonFields(std::string& bytes, const ZipEntry& entry, bool zip64) {
  Put16(bytes, zip64 ? kVersionZip64 : kVersionStored);
  // Without the flag a name is taken as the archive's own code page: a name that is not UTF-8 keeps
  // its bytes, and unzip writes them back as they were.
  Put16(bytes, IsValidUtf8(entry.Name) ? kUtf8Names : 0);
  Put16(bytes, 0);  // stored
  Put32(bytes, entry.DosTime);
  Put32(bytes, entry.Crc);
  Put32(bytes, static_cast<uint32_t>(entry.Size));  // compressed size
  Put32(bytes, static_cast<uint32_t>(entry.Size));
  Put16(bytes, static_cast<uint16_t>(entry.Name.size()));
}

uint32_t DosTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // DOS dates count from 1980; an earlier clock would make the difference below negative.
  const int year = std::max(local.tm_year + 1900, 1980);
  // 15 March 2024 gives 44 << 9 | 3 << 5 | 15 = 22639.
  const uint32_t date = uint32_t(year - 1980) << 9 | uint32_t(local.tm_mon + 1) << 5 | uint32_t(local.tm_mday);
  // Seconds are halved to fit five bits, so 10:30:45 gives 10 << 11 | 30 << 5 | 22 = 21462 and
  // reads back as 10:30:44.
  const uint32_t time = uint32_t(local.tm_hour) << 11 | uint32_t(local.tm_min) << 5 | uint32_t(local.tm_sec / 2);
  // With the date in the high half, Put32 writes the time first, the order the headers need.
  return date << 16 | time;
}

std::string SystemReason(int error) { return std::strerror(error); }

}  // namespace

std::string ZipLocalHeader(const ZipEntry& entry) {
  std::string bytes;
  Put32(bytes, kLocalHeaderSignature);
  PutCommonFields(bytes, entry, false);
  Put16(bytes, 0);  // no extra field: sizes always fit, and the offset is not in this header
  return bytes + entry.Name;
}

std::string ZipCentralRecord(const ZipEntry& entry) {
  const bool zip64 = entry.Offset >= kMax32;
  std::string bytes;
  Put32(bytes, kCentralRecordSignature);
  Put16(bytes, kMadeOnUnix | kVersionZip64);
  PutCommonFields(bytes, entry, zip64);
  Put16(bytes, zip64 ? 12 : 0);  // the ZIP64 extra field holds the offset alone
  Put16(bytes, 0);               // comment
  Put16(bytes, 0);               // disk
  Put16(bytes, 0);               // internal attributes
  Put32(bytes, kFileAttributes);
  Put32(bytes, zip64 ? kMax32 : static_cast<uint32_t>(entry.Offset));
  bytes += entry.Name;
  if (zip64) {
    Put16(bytes, kZip64ExtraTag);
    Put16(bytes, 8);
    Put64(bytes, entry.Offset);
  }
  return bytes;
}

std::string ZipEndRecords(uint64_t entries, uint64_t directoryOffset, uint64_t directorySize) {
  // One value at its limit is enough: 65534 entries still do without ZIP64, 65535 do not.
  const bool zip64 = entries >= kMax16 || directoryOffset >= kMax32 || directorySize >= kMax32;
  std::string bytes;
  if (zip64) {
    // The ZIP64 end record follows the directory directly, so its offset is this sum. The locator
    // passes it on to readers, which start from the archive's end.
    const uint64_t zip64EndOffset = directoryOffset + directorySize;
    Put32(bytes, kZip64EndSignature);
    // 2 + 2 + 4 + 4 + 8 + 8 + 8 + 8 bytes follow; a changed field changes this number.
    Put64(bytes, 44);  // the record's size after this field
    Put16(bytes, kMadeOnUnix | kVersionZip64);
    Put16(bytes, kVersionZip64);
    Put32(bytes, 0);  // this disk
    Put32(bytes, 0);  // the disk where the central directory starts
    Put64(bytes, entries);
    Put64(bytes, entries);
    Put64(bytes, directorySize);
    Put64(bytes, directoryOffset);
    Put32(bytes, kZip64LocatorSignature);
    Put32(bytes, 0);  // the disk of the ZIP64 end record
    Put64(bytes, zip64EndOffset);
    Put32(bytes, 1);  // disks in all
  }
  Put32(bytes, kEndSignature);
  Put16(bytes, 0);
  Put16(bytes, 0);
  // The plain end record is written in either case, with values that do not fit held at the limit:
  // 70000 entries appear as 65535.
  const auto count = static_cast<uint16_t>(std::min<uint64_t>(entries, kMax16));
  Put16(bytes, count);
  Put16(bytes, count);
  Put32(bytes, static_cast<uint32_t>(std::min<uint64_t>(directorySize, kMax32)));
  Put32(bytes, static_cast<uint32_t>(std::min<uint64_t>(directoryOffset, kMax32)));
  Put16(bytes, 0);  // comment
  return bytes;
}

ZipWriter::ZipWriter(std::string path) : path_(std::move(path)), dosTime_(DosTimeNow()) {
  archive_ = OpenUnnamedBeside(path_);
  if (archive_ < 0) archive_ = CreateTemporaryBeside(path_, temporary_);
  if (archive_ < 0) Fail(SystemReason(errno));
  std::string directoryPath;
  directory_ = CreateTemporaryBeside(path_, directoryPath);
  if (directory_ < 0) Fail(SystemReason(errno));
  ::unlink(directoryPath.c_str());
}

ZipWriter::~ZipWriter() {
  if (directory_ >= 0) ::close(directory_);
  if (archive_ >= 0) {
    ::close(archive_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
  }
}

void ZipWriter::Fail(const std::string& reason) const {
  throw std::runtime_error("Cannot write " + path_ + ": " + reason);
}

// At a position of its own rather than the file's, so that what a failed write left goes under the next.
void ZipWriter::Append(int fd, uint64_t at, std::string_view bytes) {
  if (!WriteAt(fd, bytes.data(), bytes.size(), at)) Fail(SystemReason(errno));
}

void ZipWriter::FlushRecords() {
  Append(directory_, directorySize_ - records_.size(), records_);
  records_.clear();
}

uint64_t ZipWriter::Add(ZipEntry entry, std::string_view bytes, int from) {
  if (entry.Size >= kMax32) Fail(entry.Name + " is larger than 4 GB");
  if (entry.Name.size() > kMax16) Fail("a name is longer than 65535 bytes");
  // Before the entry, so that a failure leaves no record of one that is not in the archive.
  if (records_.size() >= kRecordBatch) FlushRecords();
  entry.Offset = written_;
  entry.DosTime = dosTime_;
  buffer_ = ZipLocalHeader(entry);
  buffer_.append(bytes);
  try {
    Append(archive_, entry.Offset, buffer_);
    if (from >= 0) {
      entry.Crc = CopyIn(from, entry.Offset + buffer_.size(), entry.Size, entry.Name);
      std::string crc;
      Put32(crc, entry.Crc);
      constexpr uint64_t kCrcField = 14;  // in the local header
      Append(archive_, entry.Offset + kCrcField, crc);
    }
  } catch (const std::runtime_error&) {
    // The entry goes whole: the next starts where it started, and nothing of it trails the archive's end.
    if (::ftruncate(archive_, static_cast<off_t>(entry.Offset)) != 0) {
      // The write's own failure is the one to tell.
    }
    throw;
  }
  written_ = entry.Offset + buffer_.size() + (from >= 0 ? entry.Size : 0);
  const std::string record = ZipCentralRecord(entry);
  records_ += record;
  directorySize_ += record.size();
  ++entries_;
  return entry.Offset;
}

uint64_t ZipWriter::AddFile(const std::string& name, std::string_view bytes) {
  ZipEntry entry{name, bytes.size()};
  entry.Crc = static_cast<uint32_t>(
      crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
  const uint64_t offset = Add(std::move(entry), bytes);
  fileBytes_ += bytes.size();
  return offset;
}

// A piece at a time, so that no more than a piece of it is ever in memory; returns the checksum.
uint32_t ZipWriter::CopyIn(int fd, uint64_t to, uint64_t size, const std::string& name) {
  std::vector<char> piece(1 << 20);
  uLong crc = crc32_z(0, nullptr, 0);
  for (uint64_t at = 0; at < size;) {
    const std::size_t got = ReadAt(fd, piece.data(), std::min<uint64_t>(piece.size(), size - at), at);
    if (got == 0) Fail(errno != 0 ? SystemReason(errno) : name + " changed while it was archived");
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(piece.data()), got);
    Append(archive_, to + at, {piece.data(), got});
    at += got;
  }
  return static_cast<uint32_t>(crc);
}

// The header goes first, its checksum written into it once the bytes are in.
uint64_t ZipWriter::AddFileFrom(const std::string& name, int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) Fail(SystemReason(errno));
  const auto size = static_cast<uint64_t>(status.st_size);
  const uint64_t offset = Add({name, size}, {}, fd);
  fileBytes_ += size;
  return offset;
}

ZipWriter::LocalHeader ZipWriter::HeaderAt(uint64_t offset) const {
  constexpr std::size_t kFixed = 30;
  uint8_t fixed[kFixed];
  if (ReadAt(archive_, fixed, kFixed, offset) != kFixed) Fail("cannot read the archive back: " + SystemReason(errno));
  const auto field = [&fixed](std::size_t at, int bytes) {
    uint32_t value = 0;
    for (int byte = bytes - 1; byte >= 0; --byte) value = value << 8 | fixed[at + byte];
    return value;
  };
  if (field(0, 4) != kLocalHeaderSignature) Fail("no entry starts where one was written");
  LocalHeader header{.Name = {}, .Size = field(18, 4), .DataOffset = offset + kFixed + field(26, 2) + field(28, 2)};
  header.Name.resize(field(26, 2));
  if (ReadAt(archive_, header.Name.data(), header.Name.size(), offset + kFixed) != header.Name.size())
    Fail("cannot read the archive back: " + SystemReason(errno));
  return header;
}

std::optional<std::string> ZipWriter::EntryName(uint64_t offset) const {
  if (dropped_.contains(offset)) return std::nullopt;
  return HeaderAt(offset).Name;
}

std::optional<std::string> ZipWriter::Entry(uint64_t offset, std::string_view name) const {
  if (dropped_.contains(offset)) return std::nullopt;
  const LocalHeader header = HeaderAt(offset);
  if (header.Name != name) return std::nullopt;
  std::string bytes(header.Size, '\0');
  if (ReadAt(archive_, bytes.data(), bytes.size(), header.DataOffset) != bytes.size())
    Fail("cannot read back " + std::string(name) + ": " + SystemReason(errno));
  return bytes;
}

void ZipWriter::Drop(uint64_t offset) {
  if (dropped_.contains(offset)) return;
  const uint64_t size = HeaderAt(offset).Size;
  dropped_.insert(offset);
  fileBytes_ -= size;
}

// The records from their file into the archive, those of dropped entries left out.
void ZipWriter::CopyDirectory() {
  FlushRecords();
  if (::lseek(directory_, 0, SEEK_SET) != 0) Fail(SystemReason(errno));
  std::vector<char> chunk(1 << 20);
  std::string held;  // a record cut by the end of the chunk, and the chunk's kept records
  uint64_t kept = 0;
  uint64_t keptBytes = 0;
  for (;;) {
    const ssize_t got = ::read(directory_, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail(SystemReason(errno));
    if (got == 0) break;
    held.append(chunk.data(), static_cast<std::size_t>(got));
    std::string out;
    std::size_t at = 0;
    const auto field = [&held](std::size_t from, int bytes) {
      uint64_t value = 0;
      for (int byte = bytes - 1; byte >= 0; --byte) value = value << 8 | static_cast<uint8_t>(held[from + byte]);
      return value;
    };
    while (held.size() - at >= 46) {
      const std::size_t length = 46 + field(at + 28, 2) + field(at + 30, 2) + field(at + 32, 2);
      if (held.size() - at < length) break;
      uint64_t offset = field(at + 42, 4);
      if (offset == kMax32) offset = field(at + 46 + field(at + 28, 2) + 4, 8);
      if (!dropped_.contains(offset)) {
        out.append(held, at, length);
        ++kept;
        keptBytes += length;
      }
      at += length;
    }
    held.erase(0, at);
    Append(archive_, written_ + keptBytes - out.size(), out);
  }
  entries_ = kept;
  directorySize_ = keptBytes;
}

void ZipWriter::Commit() {
  CopyDirectory();
  Append(archive_, written_ + directorySize_, ZipEndRecords(entries_, written_, directorySize_));
  if (temporary_.empty() && LinkUnnamed(archive_, path_)) {
    // Nothing lay at path: linked straight there, so that a kill never leaves it under a hidden name.
    if (::close(std::exchange(archive_, -1)) != 0) {
      const int error = errno;
      ::unlink(path_.c_str());
      Fail(SystemReason(error));
    }
    return;
  }
  if (temporary_.empty()) {
    // Linked under a hidden name first, which is then renamed over whatever lies at path.
    if (const std::error_code error = FreeTemporaryBeside(path_, temporary_)) Fail(SystemReason(error.value()));
    if (!LinkUnnamed(archive_, temporary_)) {
      const int error = errno;
      temporary_.clear();
      Fail(SystemReason(error));
    }
  }
  const int archive = std::exchange(archive_, -1);
  if (::close(archive) != 0 || ::rename(temporary_.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary_.c_str());
    Fail(SystemReason(error));
  }
}

}  // namespace pyratile
