/*
 * Finds what a run left by the change times of the files in its folder, then words it as a tail
 * for the status line. The folder is scanned only when the run did not write into an archive.
 */
#include "cli/UnfinishedRun.h"

#include <cctype>
#include <chrono>
#include <system_error>

#include "source/VelmarUtils.h"

namespace pyratile::cli {

namespace {

WrittenFiles FilesWrittenSince(const std::string& folder, std::filesystem::file_time_type since) {
  WrittenFiles written;
  if (folder.empty()) return written;
  // Some file systems keep times to the second or coarser.
  since -= std::chrono::seconds(2);
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // A file whose kind or time cannot be read is passed over, and the next increment sets error
    // anew. Only a failure of the walk itself ends the loop, with the counts so far.
    if (!it->is_regular_file(error) || it->last_write_time(error) < since || error) continue;
    written.Bytes += static_cast<int64_t>(it->file_size(error));
    const std::string extension = it->path().extension().string();
    if (extension == ".jpg" || extension == ".webp") ++written.Tiles;
  }
  return written;
}

}  // namespace

UnfinishedRun WhatAnUnfinishedRunLeft(const std::string& folder, std::filesystem::file_time_type since,
                                      bool intoArchive, bool stopped) {
  const std::string lead = stopped ? ". Stopped: " : ". ";
  // Without the lead word, the words start the sentence.
  const auto said = [&](std::string words) {
    // words must not be empty. A leading digit passes through toupper unchanged.
    if (!stopped) words[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(words[0])));
    return lead + words;
  };
  if (intoArchive) return {{}, said("no archive written")};
  const WrittenFiles left = FilesWrittenSince(folder, since);
  // Bytes can be above zero here, from files that are not tiles.
  if (left.Tiles == 0) return {left, said("no tile written")};
  return {left, said(FormatThousands(left.Tiles) + " tiles kept in " + folder + " (" + FormatThousands(left.Bytes) +
                     " bytes), no page written")};
}

}  // namespace pyratile::cli
