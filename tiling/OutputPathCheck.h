#pragma once
// The test a run passes before it writes anything: none of the files it is about to write is its own
// source, and none of its folders is a link that would carry the writes elsewhere.

#include <sys/types.h>

#include <string>
#include <unordered_map>

namespace pyratile {

class OutputPathCheck {
 public:
  // outputDir ends in a separator; it may itself be a link, the folders below it may not.
  OutputPathCheck(const std::string& sourcePath, const std::string& outputDir);

  // Throws TilingError when the file at path is the source (same device and inode, whatever the
  // name or link it is reached by), or when a folder between the output folder and the file is a link.
  void Check(const std::string& path);

 private:
  // Whether the folder (with its trailing separator) is there, so that files in it need a look.
  bool FolderPresent(const std::string& folder);

  std::string sourcePath_;
  std::string outputDir_;
  bool sourceKnown_ = false;
  dev_t sourceDevice_ = 0;
  ino_t sourceInode_ = 0;
  std::unordered_map<std::string, bool> folders_;
};

}  // namespace pyratile
