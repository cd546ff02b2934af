#include "tiling/ZipTarget.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string_view>

#include "files/TextFile.h"
#include "source/VelmarUtils.h"
#include "viewers/Layout.h"

namespace pyratile {

namespace {

// Entries written since the index was last sorted that a look-up goes through one by one; past that
// many it sorts them in.
constexpr std::size_t kUnsortedEntries = 4096;

uint64_t NameHash(std::string_view name) { return std::hash<std::string_view>{}(name); }

}  // namespace

std::string ZipArchivePath(const std::string& outputFolder, const std::string& sourcePath) {
  return outputFolder + SourceStem(sourcePath) + ".zip";
}

ZipTarget::ZipTarget(std::string outputDir, std::string archivePath)
    : outputDir_(std::move(outputDir)), archivePath_(std::move(archivePath)) {}

std::string ZipTarget::EntryName(const std::string& path) const {
  if (path.size() <= outputDir_.size() || path.compare(0, outputDir_.size(), outputDir_) != 0)
    throw std::runtime_error("Cannot write " + ShownPath(path) + " into " + ShownPath(archivePath_) +
                             ": it lies outside the output folder");
  std::string name = path.substr(outputDir_.size());
  std::replace(name.begin(), name.end(), kPathSeparator, '/');
  return name;
}

ZipWriter& ZipTarget::Writer() const {
  if (!writer_) writer_ = std::make_unique<ZipWriter>(archivePath_);
  return *writer_;
}

void ZipTarget::Write(const std::string& path, std::string_view bytes) {
  const std::string name = EntryName(path);
  const std::lock_guard lock(mutex_);
  index_.emplace_back(NameHash(name), Writer().AddFile(name, bytes));
}

void ZipTarget::Move(const std::string& localPath, const std::string& path) {
  const std::string name = EntryName(path);
  OwnFileOpening file = OpenOwnFile(localPath, O_RDONLY);
  if (!file.File.IsOpen())
    throw std::runtime_error("Cannot read " + ShownPath(localPath) + ": " +
                             (file.Problem.empty() ? std::string("it has gone") : file.Problem));
  // Taken in or not, the file goes: a failed run leaves nothing beside the archive, as a folder's does.
  struct RemovedAfter {
    const std::string& Path;
    ~RemovedAfter() { std::remove(Path.c_str()); }
  } const removed{localPath};
  const std::lock_guard lock(mutex_);
  index_.emplace_back(NameHash(name), Writer().AddFileFrom(name, file.File.Get()));
}

void ZipTarget::SortIndex() const {
  const auto middle = index_.begin() + static_cast<std::ptrdiff_t>(sorted_);
  std::sort(middle, index_.end());
  std::inplace_merge(index_.begin(), middle, index_.end());
  sorted_ = index_.size();
}

std::optional<uint64_t> ZipTarget::Find(const std::string& name) const {
  if (!writer_) return std::nullopt;
  const uint64_t hash = NameHash(name);
  for (std::size_t at = index_.size(); at > sorted_; --at)
    if (index_[at - 1].first == hash && writer_->Entry(index_[at - 1].second, name)) return index_[at - 1].second;
  if (index_.size() - sorted_ > kUnsortedEntries) SortIndex();
  const auto end = index_.begin() + static_cast<std::ptrdiff_t>(sorted_);
  const auto first = std::lower_bound(index_.begin(), end, std::pair<uint64_t, uint64_t>{hash, 0});
  // The newest of the same name, which lies furthest into the archive, answers.
  for (auto at = std::upper_bound(first, end, std::pair<uint64_t, uint64_t>{hash, UINT64_MAX}); at != first;) {
    --at;
    if (writer_->Entry(at->second, name)) return at->second;
  }
  return std::nullopt;
}

std::optional<std::string> ZipTarget::Read(const std::string& path) const {
  const std::string name = EntryName(path);
  const std::lock_guard lock(mutex_);
  const std::optional<uint64_t> offset = Find(name);
  if (!offset) return std::nullopt;
  return writer_->Entry(*offset, name);
}

void ZipTarget::Remove(const std::string& path) {
  const std::string name = EntryName(path);
  const std::lock_guard lock(mutex_);
  if (const std::optional<uint64_t> offset = Find(name)) writer_->Drop(*offset);
}

// Entries of one name lie side by side in the sorted index, hashes alike; each group's names are read
// from the archive, and all but the newest entry of each name go.
void ZipTarget::DropReplaced() const {
  if (!writer_) return;
  SortIndex();
  for (auto group = index_.begin(); group != index_.end();) {
    auto end = group;
    while (end != index_.end() && end->first == group->first) ++end;
    if (end - group > 1) {
      std::vector<std::string> kept;  // the names of the newer entries, which stay
      for (auto entry = end; entry != group;) {
        --entry;
        std::optional<std::string> name = writer_->EntryName(entry->second);
        if (!name) continue;  // dropped already
        if (std::find(kept.begin(), kept.end(), *name) != kept.end())
          writer_->Drop(entry->second);
        else
          kept.push_back(std::move(*name));
      }
    }
    group = end;
  }
}

std::optional<int64_t> ZipTarget::HeldBytes() const {
  const std::lock_guard lock(mutex_);
  DropReplaced();
  return writer_ ? static_cast<int64_t>(writer_->FileBytes()) : 0;
}

void ZipTarget::Finish() {
  const std::lock_guard lock(mutex_);
  Writer();
  DropReplaced();
  writer_->Commit();
  writer_.reset();
}

}  // namespace pyratile
