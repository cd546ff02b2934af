#pragma once
// One-file output: a ZIP archive of stored (not deflated) entries, since JPEG tiles do not shrink,
// with the ZIP64 records once 65535 entries or 4 GB are passed.
//
// The archive is streamed: each entry goes to the disk as it is added, and the central directory,
// which a ZIP needs at its end, waits in an unnamed file beside it rather than in memory, so a
// pyramid of millions of tiles is archived in the same few buffers as one of ten.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace pyratile {

// What the archive's records say of one entry.
struct ZipEntry {
  std::string Name;  // relative, "/" between folders; a folder's name ends in "/"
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

// An archive written under a hidden temporary name in temporaryFolder (ending in a separator; empty:
// beside path), on the file system of path; Commit renames it to path, and one never committed is
// removed. Throws std::runtime_error naming the archive and the reason on any failure.
class ZipWriter {
 public:
  explicit ZipWriter(std::string path, const std::string& temporaryFolder = {});
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // A file of these bytes; entries larger than 4 GB are refused (no file of a pyramid is near that).
  void AddFile(const std::string& name, std::string_view bytes);
  // A folder, so that an empty one comes back too; name ends in "/".
  void AddFolder(const std::string& name);
  void Commit();

 private:
  void Add(ZipEntry entry, std::string_view bytes);
  void Append(int fd, std::string_view bytes);
  [[noreturn]] void Fail(const std::string& reason) const;

  std::string path_;
  std::string temporary_;
  int archive_ = -1;
  int directory_ = -1;  // the central directory's records, unlinked at once
  uint64_t written_ = 0;
  uint64_t directorySize_ = 0;
  uint64_t entries_ = 0;
  uint32_t dosTime_ = 0;
  std::string buffer_;   // one entry's header and bytes, written in one go
  std::string records_;  // central directory records on their way to directory_
};

// Moves every file and folder below folder into a new archive at archivePath: each file is deleted
// once it is in the archive, so the disk holds little more than the output at any time; then the
// folder goes. keepGoing is asked before each file; when it says no, the archive is dropped and
// false returned. The archive waits in temporaryFolder as ZipWriter says. Throws std::runtime_error
// when a file cannot be read or the archive written.
bool MoveFolderIntoZip(const std::string& folder, const std::string& archivePath,
                       const std::function<bool()>& keepGoing, const std::string& temporaryFolder = {});

}  // namespace pyratile
