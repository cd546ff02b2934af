#pragma once
// One-file output: a ZIP archive of stored (not deflated) entries, since JPEG tiles do not shrink,
// with the ZIP64 records once 65535 entries or 4 GB are passed.
//
// The archive is streamed: each entry goes to the disk as it is added, and the central directory,
// which a ZIP needs at its end, waits in an unnamed file beside it rather than in memory, so a
// pyramid of millions of tiles is archived in the same few buffers as one of ten.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace pyratile {

// What the archive's records say of one entry.
struct ZipEntry {
  std::string Name;  // relative, "/" between folders
  uint64_t Size = 0;
  uint32_t Crc = 0;
  uint64_t Offset = 0;   // of its local header in the archive
  uint32_t DosTime = 0;  // MS-DOS date in the high half, time in the low half
};

// The records' bytes, with no file access.
std::string ZipLocalHeader(const ZipEntry& entry);
std::string ZipCentralRecord(const ZipEntry& entry);
// The end records of an archive whose central directory of that many entries and bytes starts at
// offset: the ZIP64 end record and its locator first when a count or offset overflows the classic one.
std::string ZipEndRecords(uint64_t entries, uint64_t directoryOffset, uint64_t directorySize);

// An archive written as a file with no name beside path (where the system has none, a hidden temporary
// beside it), linked into place by Commit, over what was at path; one never committed leaves nothing.
// Throws std::runtime_error naming the archive and the reason on any failure. Not thread-safe.
class ZipWriter {
 public:
  explicit ZipWriter(std::string path);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // A file of these bytes; returns the offset of its entry. Entries larger than 4 GB are refused (no
  // file of a pyramid is near that).
  uint64_t AddFile(const std::string& name, std::string_view bytes);
  // A file of the bytes of the open file fd, copied in a piece at a time.
  uint64_t AddFileFrom(const std::string& name, int fd);
  // The bytes of the entry at offset when it is named name; nothing when another entry lies there.
  std::optional<std::string> Entry(uint64_t offset, std::string_view name) const;
  // The name of the entry at offset; nothing when it was dropped.
  std::optional<std::string> EntryName(uint64_t offset) const;
  // Leaves the entry at offset out of the central directory: no reader finds it any more.
  void Drop(uint64_t offset);
  // The bytes of the files that stay in the archive.
  uint64_t FileBytes() const { return fileBytes_; }
  void Commit();

 private:
  struct LocalHeader {
    std::string Name;
    uint64_t Size = 0;
    uint64_t DataOffset = 0;
  };
  LocalHeader HeaderAt(uint64_t offset) const;
  // Writes the entry's local header and bytes, then keeps its central record; with from, the bytes are
  // those of that open file, entry.Size of them.
  uint64_t Add(ZipEntry entry, std::string_view bytes, int from = -1);
  // Copies size bytes of fd into the archive at offset to; returns their checksum.
  uint32_t CopyIn(int fd, uint64_t to, uint64_t size, const std::string& name);
  void Append(int fd, uint64_t at, std::string_view bytes);
  // The central records kept in memory to the end of their file.
  void FlushRecords();
  void CopyDirectory();
  [[noreturn]] void Fail(const std::string& reason) const;

  std::string path_;
  std::string temporary_;  // empty while the archive has no name
  int archive_ = -1;
  int directory_ = -1;  // the central directory's records, unlinked at once
  uint64_t written_ = 0;
  uint64_t directorySize_ = 0;
  uint64_t entries_ = 0;
  uint64_t fileBytes_ = 0;
  uint32_t dosTime_ = 0;
  std::string buffer_;                    // one entry's header and bytes, written in one go
  std::string records_;                   // central directory records on their way to directory_
  std::unordered_set<uint64_t> dropped_;  // offsets of the entries left out
};

}  // namespace pyratile
