#pragma once
// The test a run passes before it writes anything: none of the files it is about to write is its own
// source, and none of its folders is a link that would carry the writes elsewhere.

#include <sys/stat.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace pyratile {

class OutputPathCheck {
 public:
  // outputDir ends in a separator; it may itself be a link, the folders below it may not.
  OutputPathCheck(const std::string& sourcePath, const std::string& outputDir);

  // Throws TilingError when the file at path is the source (same device and inode, by its own name
  // or a hard link), when a folder between the output folder and the file is a link, or when the path
  // leaves the output folder ("." or ".." among its folders, or not below it at all). Files written
  // there replace a link rather than follow it, so a link to the source is no danger. Paths checked
  // one after the other in the order of their folders cost a look at each new folder only.
  void Check(const std::string& path);

 private:
  struct Folder {
    std::string Path;  // with its trailing separator
    bool Present = false;
    std::unordered_set<std::string> SourceNames;  // entries that are the source
  };

  // The folder (with its trailing separator) and every folder between it and the output folder,
  // each looked at once while paths stay below it: whether it is there, and which of its names are
  // the source.
  const Folder& Look(const std::string& folder, const std::string& path);
  Folder LookBelow(const Folder& parent, const std::string& name) const;
  bool IsSource(const struct stat& status) const;

  std::string sourcePath_;
  bool sourceKnown_ = false;
  dev_t sourceDevice_ = 0;
  ino_t sourceInode_ = 0;
  bool sourceHasOtherNames_ = false;  // hard links
  dev_t sourceFolderDevice_ = 0;      // the folder the source really lies in, links resolved
  ino_t sourceFolderInode_ = 0;
  std::string sourceName_;
  // From the output folder down to the folder of the last path checked: memory stays that of one
  // path however many folders a layout has.
  std::vector<Folder> chain_;
};

}  // namespace pyratile
