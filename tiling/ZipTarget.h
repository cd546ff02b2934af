#pragma once
// The whole output as one archive, <stem>.zip in the output folder: every file the run puts goes into
// the archive as a stored entry the moment it is made (JPEG and WebP do not shrink), no folder of tiles
// is ever made on the disk, and the archive has no name until it is whole: a stopped, failed or killed
// run leaves none, and an archive from before stays as it was.
//
// What it keeps in memory per file is 16 bytes (a hash of its name and where its entry starts), for the
// few files a layout reads back, rewrites or drops after the levels; the central directory waits in
// an unnamed file.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/OutputTarget.h"
#include "viewers/ZipArchive.h"

namespace pyratile {

// The archive of the source at sourcePath in outputFolder (ending in a separator).
std::string ZipArchivePath(const std::string& outputFolder, const std::string& sourcePath);

class ZipTarget final : public OutputTarget {
 public:
  // Paths are taken below outputDir (ending in a separator); the archive is made on the first file.
  ZipTarget(std::string outputDir, std::string archivePath);

  void Write(const std::string& path, std::string_view bytes) override;
  void Take(int fd, const std::string& path) override;
  // An archive needs no folder entries: every reader makes the folders of its files.
  void MakeFolder(const std::string&) override {}
  std::optional<std::string> Read(const std::string& path) const override;
  void Remove(const std::string& path) override;
  std::string SingleFile() const override { return archivePath_; }
  std::optional<int64_t> HeldBytes() const override;
  std::string ScratchFolder(const std::string&) const override { return outputDir_; }
  // Leaves out every entry that a later one of the same name replaced, and links the archive into place.
  void Finish() override;

 private:
  // A path's entry name: relative to the output folder, "/" between folders.
  std::string EntryName(const std::string& path) const;
  ZipWriter& Writer() const;
  // The offset of the newest entry of that name still in the archive.
  std::optional<uint64_t> Find(const std::string& name) const;
  void SortIndex() const;
  // Leaves out every entry that a later one of the same name replaced.
  void DropReplaced() const;

  const std::string outputDir_;
  const std::string archivePath_;
  mutable std::mutex mutex_;
  mutable std::unique_ptr<ZipWriter> writer_;
  // (hash of the name, offset of its entry), sorted up to sorted_ and in the order written after.
  mutable std::vector<std::pair<uint64_t, uint64_t>> index_;
  mutable std::size_t sorted_ = 0;
};

}  // namespace pyratile
