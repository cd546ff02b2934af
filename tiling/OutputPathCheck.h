#pragma once
// The test a run passes before it writes anything: none of the files it is about to write is its own
// source, and none of its folders is a link that would carry the writes elsewhere.

#include <sys/stat.h>

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace pyratile {

class OutputPathCheck {
 public:
  // outputDir ends in a separator; it may itself be a link, the folders below it may not.
  OutputPathCheck(const std::string& sourcePath, const std::string& outputDir);

  // Throws TilingError when the file at path is the source (same device and inode, by its own name
  // or a hard link), or when a folder between the output folder and the file is a link. Files
  // written there replace a link rather than follow it, so a link to the source is no danger.
  void Check(const std::string& path);
  // Whether the folder (with its trailing separator) holds the source under some name, so that the
  // paths in it need a check each. Throws like Check when the folder is a link.
  bool MayHoldSource(const std::string& folder) { return !Look(folder).SourceNames.empty(); }

 private:
  struct Folder {
    bool Present = false;
    std::unordered_set<std::string> SourceNames;  // entries that are the source
  };

  // Looked at once per folder (with its trailing separator): whether it is there, and which of its
  // names are the source.
  const Folder& Look(const std::string& folder);
  bool IsSource(const struct stat& status) const;

  std::string sourcePath_;
  std::string outputDir_;
  bool sourceKnown_ = false;
  dev_t sourceDevice_ = 0;
  ino_t sourceInode_ = 0;
  bool sourceHasOtherNames_ = false;  // hard links
  dev_t sourceFolderDevice_ = 0;      // the folder the source really lies in, links resolved
  ino_t sourceFolderInode_ = 0;
  std::string sourceName_;
  std::unordered_map<std::string, Folder> folders_;
  // The folder of the last path checked: tiles come folder by folder, so most checks end here.
  std::string lastFolder_;
  const Folder* last_ = nullptr;
};

}  // namespace pyratile
