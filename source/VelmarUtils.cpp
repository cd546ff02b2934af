/*
 * Turns numbers, paths and file states into the small answers other code needs. The functions
 * share no state, so they can be called in any order. Failure comes back as a plain value: 0, -1,
 * a null File, or text that is empty when all is well. Paths are handled as byte strings, and
 * ShownPath shortens only what a message displays, not the path handed to the system.
 */
#include "source/VelmarUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>
#include <system_error>

namespace pyratile {

std::string FormatThousands(int64_t value) {
  // 1234567 becomes 1234.567 and then 1.234.567. The second cut counts 7 characters from the end
  // because the first dot is now among them.
  std::string text = std::to_string(value);
  // Each insertion point is measured on the text as the previous insertion left it.
  for (std::size_t groupEnd : {3u, 7u, 11u, 15u}) {
    if (text.size() <= groupEnd) break;
    const std::size_t cut = text.size() - groupEnd;
    text = text.substr(0, cut) + "." + text.substr(cut);
  }
  return text;
}

int32_t StrToIntOrZero(std::string_view text) {
  // from_chars takes no '+', so one is dropped here; what follows must then be digits.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // from_chars accepts a minus sign, so without this test "+-5" would be read as -5.
    if (!text.empty() && text.front() == '-') return 0;
  }
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Stopping before the end means trailing characters, as in "12a"; a number too big for 32 bits
  // sets error. Both give 0, so a caller can't tell them from a real zero.
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return 0;
  return value;
}

uint32_t SwapBytes32(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) | (value << 24);
}

BufferedFile OpenForReading(const std::string& path, std::size_t bufferSize) {
  BufferedFile opened;
  opened.File.reset(std::fopen(path.c_str(), "rb"));
  if (!opened.File) return opened;
  try {
    opened.Buffer.resize(bufferSize);
    // setvbuf has to come before the first read. Returning the struct moves the vector without
    // moving its heap block, so the pointer stdio holds stays good.
    std::setvbuf(opened.File.get(), opened.Buffer.data(), _IOFBF, opened.Buffer.size());
  } catch (const std::bad_alloc&) {
    opened.Buffer.clear();
  }
  return opened;
}

int64_t GetFileSize64(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) return -1;
  // file_size is not defined for folders across platforms, so they get a fixed 0, which still
  // differs from the -1 of a missing path.
  if (std::filesystem::is_directory(status)) return 0;
  const auto size = std::filesystem::file_size(path, error);
  return error ? -1 : static_cast<int64_t>(size);
}

std::string FolderOf(const std::string& path) {
  const auto cut = path.find_last_of(kPathSeparator);
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string FileNameOf(const std::string& path) {
  const auto cut = path.find_last_of(kPathSeparator);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string WithTrailingSeparator(const std::string& folder) {
  if (folder.empty() || folder.back() == kPathSeparator) return folder;
  return folder + kPathSeparator;
}

// Requires at < text.size(), because the lead byte is read before any length test.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  if (length == 0 || text.size() - at < length) return 0;
  // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
  const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  // For example E0 80 fails since 80 is below A0, and ED A0 fails since A0 is above 9F.
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if ((byte(i) & 0xC0) != 0x80) return 0;
  return length;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string ShownPath(const std::string& path) {
  if (path.size() <= kLongestShownPath) return path;
  constexpr std::string_view kGap = "...";
  constexpr std::size_t kHead = kLongestShownPath / 3;
  // 160 / 3 gives a head of 53, which leaves 160 - 53 - 3 = 104 for the tail.
  constexpr std::size_t kTail = kLongestShownPath - kHead - kGap.size();
  return path.substr(0, kHead) + std::string(kGap) + path.substr(path.size() - kTail);
}

std::string SourceFileProblem(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    return errno == ENOENT ? "File not found: " + ShownPath(path)
                           : ShownPath(path) + " cannot be read: " + std::strerror(errno);
  if (S_ISDIR(status.st_mode)) return ShownPath(path) + " is a folder, not a regular file";
  if (!S_ISREG(status.st_mode)) return ShownPath(path) + " is not a regular file";
  // Opening is the real test of read permission. O_NONBLOCK keeps the call from waiting should a
  // FIFO have taken the file's place since the stat.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ShownPath(path) + " cannot be read: " + std::strerror(errno);
  ::close(fd);
  return {};
}

}  // namespace pyratile
