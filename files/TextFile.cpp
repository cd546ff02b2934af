/*
 * Moves whole files between disk and memory and converts between lists of lines and CR LF text.
 * Writes end in WriteFileAtomically. ReadWholeFile opens whatever the path names, while
 * ReadOwnFile goes through OpenOwnFile and stops at a byte limit. Failures are thrown, except that
 * OpenOwnFile returns them, so that ReadOwnFile can tell a missing file from a refused one.
 */
#include "files/TextFile.h"

#include "files/AtomicFile.h"
#include "source/VelmarUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace pyratile {
namespace {

// The error number arrives by value, so building the message cannot change it before strerror
// reads it.
[[noreturn]] void ThrowFileError(const char* action, const std::string& path, int error) {
  throw std::runtime_error(std::string("Cannot ") + action + " " + ShownPath(path) + ": " + std::strerror(error));
}

}  // namespace

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  if (const std::error_code error = WriteFileAtomically(path, bytes))
    throw std::runtime_error("Cannot write " + ShownPath(path) + ": " + error.message());
}

std::string TextFileContent(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void WriteTextFile(const std::string& path, const std::vector<std::string>& lines) {
  WriteWholeFile(path, TextFileContent(lines));
}

std::vector<std::string> SplitTextLines(std::string_view text) {
  // Without a NUL, find gives npos and substr keeps the whole text.
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
    // Only CR then LF is one break: "a\r\nb" gives two lines, "a\n\rb" gives three, the middle one
    // empty.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

std::string ReadWholeFile(const std::string& path) {
  errno = 0;
  FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file) ThrowFileError("open", path, errno);
  std::string text;
  char buffer[16384];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
  if (std::ferror(file.get())) ThrowFileError("read", path, errno);
  return text;
}

namespace {

const char* KindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

OwnFileOpening OpenOwnFile(const std::string& path, int flags, mode_t mode) {
  OwnFileOpening opening;
  // O_NOFOLLOW concerns the last part of the path only; links among its folders are still
  // followed. O_NONBLOCK lets a FIFO open for reading at once, so that fstat can then turn it
  // down.
  opening.File = UniqueFd(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  if (!opening.File.IsOpen()) {
    opening.Error = errno;
    struct stat named {};
    // ELOOP can also come from too many links among the folders, so lstat confirms that the name
    // itself is a link.
    if (opening.Error == ELOOP && ::lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode)) {
      opening.NotAFile = true;
      opening.Problem = ShownPath(path) + " is a link, not a file this program wrote";
    } else if (opening.Error != ENOENT) {
      opening.Problem = "Cannot open " + ShownPath(path) + ": " + std::strerror(opening.Error);
    }
    return opening;
  }
  struct stat opened {};
  if (::fstat(opening.File.Get(), &opened) != 0) {
    opening.Problem = "Cannot look at " + ShownPath(path) + ": " + std::strerror(errno);
  } else if (!S_ISREG(opened.st_mode)) {
    opening.NotAFile = true;
    opening.Problem = ShownPath(path) + " is " + KindOfFile(opened.st_mode) + ", not a file this program wrote";
  }
  // A file refused after opening leaves Error at 0, so callers must check File or Problem, not
  // Error alone.
  if (!opening.Problem.empty()) opening.File = UniqueFd();
  return opening;
}

std::optional<std::string> ReadOwnFile(const std::string& path, std::size_t limit) {
  OwnFileOpening opening = OpenOwnFile(path, O_RDONLY);
  if (opening.Error == ENOENT) return std::nullopt;
  if (!opening.File.IsOpen()) throw std::runtime_error(opening.Problem);
  std::string bytes;
  char buffer[16384];
  // One byte past the limit tells a file at the limit from a larger one, which may still be growing.
  while (bytes.size() <= limit) {
    // The loop condition keeps this from wrapping below zero. At a limit of 10 with 10 bytes read,
    // room is 0 and one byte is requested: end of file returns the bytes, another byte ends the
    // loop and throws.
    const std::size_t room = limit - bytes.size();
    const ssize_t got = ::read(opening.File.Get(), buffer, room >= sizeof buffer ? sizeof buffer : room + 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ThrowFileError("read", path, errno);
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  throw std::runtime_error(ShownPath(path) + " holds more than " + std::to_string(limit) +
                           " bytes, more than any file of this kind this program writes");
}

}  // namespace pyratile
