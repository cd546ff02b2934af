#pragma once
// Whole-file reads and writes for the small files the viewer output consists of.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/UniqueFd.h"

namespace pyratile {

// Creates or replaces the file with exactly these bytes, whole or not at all (WriteFileAtomically).
// Throws std::runtime_error naming the path and the reason when the file cannot be written.
void WriteWholeFile(const std::string& path, std::string_view bytes);

// The file's bytes. Throws std::runtime_error naming the path and the reason when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// The lines, each followed by CR LF (the last one too), no byte-order mark.
std::string TextFileContent(const std::vector<std::string>& lines);

// Replaces the file with TextFileContent(lines).
void WriteTextFile(const std::string& path, const std::vector<std::string>& lines);

// The text up to its first NUL, split at each CR LF, lone CR or lone LF; a final line break adds no
// empty line.
std::vector<std::string> SplitTextLines(std::string_view text);

// The files the program writes for itself (records, markers, locks) lie under names in folders that
// others may write into too. What lies at such a name is taken only while it is still a plain file:
// never through a link, never a FIFO or device, whose open or read could block or never end.
struct OwnFileOpening {
  UniqueFd File;          // open when the name holds a regular file
  int Error = 0;          // the open's errno when it failed (ENOENT: nothing at the name)
  bool NotAFile = false;  // a link or something other than a regular file lies at the name
  std::string Problem;    // why the file was not opened, the path named; empty when it was or is missing
};

// Opens path with flags (O_CREAT takes mode) without following a link or waiting on a FIFO, and
// keeps it only when it is a regular file.
OwnFileOpening OpenOwnFile(const std::string& path, int flags, mode_t mode = 0644);

// The bytes of the regular file at path, read through OpenOwnFile; nothing when no file is there.
// Throws std::runtime_error naming the path when something else is there, or more than limit bytes.
std::optional<std::string> ReadOwnFile(const std::string& path, std::size_t limit);

}  // namespace pyratile
