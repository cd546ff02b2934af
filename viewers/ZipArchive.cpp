#include "viewers/ZipArchive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include "files/AtomicFile.h"
#include "files/TextFile.h"
#include "source/VelmarUtils.h"

namespace pyratile {
namespace {

// Far above any tile, descriptor or page a run writes, which are read whole into memory.
constexpr std::size_t kLargestMember = std::size_t{1} << 32;

constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralRecordSignature = 0x02014b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint16_t kZip64ExtraTag = 0x0001;

// Central directory records kept in memory before they go to their file.
constexpr std::size_t kRecordBatch = 1 << 20;

constexpr uint16_t kMax16 = 0xFFFF;
constexpr uint32_t kMax32 = 0xFFFFFFFF;

// Versions as "major * 10 + minor": 1.0 reads stored files, 2.0 folders, 4.5 ZIP64.
constexpr uint16_t kVersionStored = 10;
constexpr uint16_t kVersionFolder = 20;
constexpr uint16_t kVersionZip64 = 45;
constexpr uint16_t kMadeOnUnix = 3 << 8;
constexpr uint16_t kUtf8Names = 1 << 11;

// Unix modes in the high half of the external attributes, so that unzip restores them.
constexpr uint32_t kFileAttributes = 0100644u << 16;
constexpr uint32_t kFolderAttributes = (040755u << 16) | 0x10;  // 0x10: the MS-DOS folder bit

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

bool IsFolder(const ZipEntry& entry) { return !entry.Name.empty() && entry.Name.back() == '/'; }

uint16_t VersionNeeded(const ZipEntry& entry, bool zip64) {
  return zip64 ? kVersionZip64 : IsFolder(entry) ? kVersionFolder : kVersionStored;
}

// The fields that every record of an entry shares, from "version needed" to the name's length.
void PutCommonFields(std::string& bytes, const ZipEntry& entry, bool zip64) {
  Put16(bytes, VersionNeeded(entry, zip64));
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
  const int year = std::max(local.tm_year + 1900, 1980);
  const uint32_t date = uint32_t(year - 1980) << 9 | uint32_t(local.tm_mon + 1) << 5 | uint32_t(local.tm_mday);
  const uint32_t time = uint32_t(local.tm_hour) << 11 | uint32_t(local.tm_min) << 5 | uint32_t(local.tm_sec / 2);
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
  Put32(bytes, IsFolder(entry) ? kFolderAttributes : kFileAttributes);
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
  const bool zip64 = entries >= kMax16 || directoryOffset >= kMax32 || directorySize >= kMax32;
  std::string bytes;
  if (zip64) {
    const uint64_t zip64EndOffset = directoryOffset + directorySize;
    Put32(bytes, kZip64EndSignature);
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
  const auto count = static_cast<uint16_t>(std::min<uint64_t>(entries, kMax16));
  Put16(bytes, count);
  Put16(bytes, count);
  Put32(bytes, static_cast<uint32_t>(std::min<uint64_t>(directorySize, kMax32)));
  Put32(bytes, static_cast<uint32_t>(std::min<uint64_t>(directoryOffset, kMax32)));
  Put16(bytes, 0);  // comment
  return bytes;
}

ZipWriter::ZipWriter(std::string path, const std::string& temporaryFolder)
    : path_(std::move(path)), dosTime_(DosTimeNow()) {
  const std::string besides = temporaryFolder.empty() ? path_ : temporaryFolder + FileNameOf(path_);
  archive_ = CreateTemporaryBeside(besides, temporary_);
  if (archive_ < 0) Fail(SystemReason(errno));
  std::string directoryPath;
  directory_ = CreateTemporaryBeside(besides, directoryPath);
  if (directory_ < 0) Fail(SystemReason(errno));
  ::unlink(directoryPath.c_str());
}

ZipWriter::~ZipWriter() {
  if (directory_ >= 0) ::close(directory_);
  if (archive_ >= 0) {
    ::close(archive_);
    ::unlink(temporary_.c_str());
  }
}

void ZipWriter::Fail(const std::string& reason) const {
  throw std::runtime_error("Cannot write " + path_ + ": " + reason);
}

void ZipWriter::Append(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) Fail(SystemReason(errno));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void ZipWriter::Add(ZipEntry entry, std::string_view bytes) {
  if (bytes.size() >= kMax32) Fail(entry.Name + " is larger than 4 GB");
  if (entry.Name.size() > kMax16) Fail("a name is longer than 65535 bytes");
  entry.Size = bytes.size();
  entry.Crc = static_cast<uint32_t>(
      crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
  entry.Offset = written_;
  entry.DosTime = dosTime_;
  buffer_ = ZipLocalHeader(entry);
  buffer_.append(bytes);
  Append(archive_, buffer_);
  written_ += buffer_.size();
  const std::string record = ZipCentralRecord(entry);
  records_ += record;
  directorySize_ += record.size();
  ++entries_;
  if (records_.size() >= kRecordBatch) {
    Append(directory_, records_);
    records_.clear();
  }
}

void ZipWriter::AddFile(const std::string& name, std::string_view bytes) { Add({name}, bytes); }

void ZipWriter::AddFolder(const std::string& name) { Add({name}, {}); }

void ZipWriter::Commit() {
  Append(directory_, records_);
  if (::lseek(directory_, 0, SEEK_SET) != 0) Fail(SystemReason(errno));
  std::vector<char> chunk(1 << 20);
  for (;;) {
    const ssize_t got = ::read(directory_, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail(SystemReason(errno));
    if (got == 0) break;
    Append(archive_, std::string_view(chunk.data(), static_cast<std::size_t>(got)));
  }
  Append(archive_, ZipEndRecords(entries_, written_, directorySize_));
  const int archive = std::exchange(archive_, -1);
  if (::close(archive) != 0 || ::rename(temporary_.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary_.c_str());
    Fail(SystemReason(error));
  }
}

bool MoveFolderIntoZip(const std::string& folder, const std::string& archivePath,
                       const std::function<bool()>& keepGoing, const std::string& temporaryFolder) {
  namespace fs = std::filesystem;
  ZipWriter archive(archivePath, temporaryFolder);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().lexically_relative(folder).generic_string();
    if (entry.is_directory()) {
      archive.AddFolder(name + "/");
      continue;
    }
    if (!keepGoing()) return false;
    // The run's own files: never read through a link or from a FIFO planted among them.
    const std::optional<std::string> bytes = ReadOwnFile(entry.path().string(), kLargestMember);
    if (!bytes) throw std::runtime_error("Cannot read " + ShownPath(entry.path().string()) + ": it has gone");
    archive.AddFile(name, *bytes);
    // Entries already returned by the folder's listing may go without upsetting it.
    fs::remove(entry.path());
  }
  archive.Commit();
  fs::remove_all(folder);
  return true;
}

}  // namespace pyratile
