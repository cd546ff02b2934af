#pragma once
// What a run that stopped or failed before its page left in its output folder: the files it wrote
// there, and the words that say so at the end of its status, alike in the window and on the command line.

#include <cstdint>
#include <filesystem>
#include <string>

namespace pyratile::cli {

// The files a run wrote into a folder (those changed since it started) and their bytes.
struct WrittenFiles {
  int64_t Tiles = 0;  // files of the tile extensions
  int64_t Bytes = 0;  // of every file written
};

struct UnfinishedRun {
  WrittenFiles Left;
  // ". Stopped: 1.234 tiles kept in FOLDER (5.678 bytes), no page written", ". Stopped: no tile written",
  // or for a run into an archive, which leaves none of its files, ". Stopped: no archive written"; a
  // failed run's the same without "Stopped: ".
  std::string Text;
};

// A run that started at since, writing into folder (empty: it ended before it chose one) or into an
// archive, and was stopped (else it failed).
UnfinishedRun WhatAnUnfinishedRunLeft(const std::string& folder, std::filesystem::file_time_type since,
                                      bool intoArchive, bool stopped);

}  // namespace pyratile::cli
