#pragma once
// Files that appear whole or not at all.

#include <string>
#include <string_view>
#include <system_error>

namespace pyratile {

// Writes bytes to a fresh file beside path that has no name until it is whole (Linux: an unnamed file,
// linked under path; where the name is taken or there are none: a hidden file renamed over path), so
// that no reader and no interrupted run ever sees a partial file under that name; a link or file
// already at path is replaced, never written through. The temporary is removed when anything fails. There is no fsync:
// a tile pyramid holds thousands of files a second, and a crashed run is one to redo, not to recover. Returns the
// system's error, or no error once the file is in place.
[[nodiscard]] std::error_code WriteFileAtomically(const std::string& path, std::string_view bytes) noexcept;

// Creates a new hidden file beside path, exclusively and without following links, for writing
// (and reading). Returns its descriptor and sets temporary to its path; -1 with errno set on failure.
int CreateTemporaryBeside(const std::string& path, std::string& temporary);
// A hidden name beside path, free at the time of asking, for a link made at once.
std::error_code FreeTemporaryBeside(const std::string& path, std::string& temporary);

// Opens a file with no name in path's folder (Linux), for writing and reading, so that not even a killed
// run leaves it behind; -1 with errno set where the system or the file system has none.
int OpenUnnamedBeside(const std::string& path);

// Opens a file beside path for writing and reading that no one can open by name and that nothing
// leaves behind: unnamed where the system has such files, else a hidden one whose name goes at once.
// -1 with errno set on failure.
int OpenScratchBeside(const std::string& path);

// Puts the whole file open at fd (from OpenScratchBeside) at path, as WriteFileAtomically puts bytes:
// linked in where it is an unnamed file of path's folder, else copied. fd stays open.
[[nodiscard]] std::error_code PlaceFileAtomically(const std::string& path, int fd) noexcept;

// Names the unnamed file fd path, which must not be taken yet; false with errno set where it cannot.
bool LinkUnnamed(int fd, const std::string& path);

}  // namespace pyratile
