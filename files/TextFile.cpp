/*
 * Moves whole files between disk and memory, throwing on failure. Lines are joined into one string
 * before the atomic write, and a read is complete before splitting starts, so the rules for line
 * breaks work on plain text without a file.
 */
#include "files/TextFile.h"

#include "files/AtomicFile.h"
#include "source/VelmarUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace pyratile {
namespace {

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
  // With no NUL, find gives npos and substr keeps the whole text.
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
    // CR LF counts as one break, so "a\r\n\nb" gives "a", "" and "b".
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

std::string ReadWholeFile(const std::string& path) {
  // Cleared so that a failure that sets no errno is not reported with an older call's reason.
  errno = 0;
  FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file) ThrowFileError("open", path, errno);
  std::string text;
  char buffer[16384];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
  // fread returns 0 at the end and on an error alike; without this test a partial read would pass
  // for the whole file.
  if (std::ferror(file.get())) ThrowFileError("read", path, errno);
  return text;
}

std::vector<std::string> ReadTextLines(const std::string& path) { return SplitTextLines(ReadWholeFile(path)); }

}  // namespace pyratile
