#pragma once
// Small text, number and file helpers shared by every subsystem.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pyratile {

// Folders are held as text ending in this separator; a file path is such a folder joined with a name.
inline constexpr char kPathSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

// Decimal digits grouped by "." in threes, at most four separators: 1234567890 -> "1.234.567.890".
std::string FormatThousands(int64_t value);

// The whole 32-bit number the text holds, or 0 for anything else (the empty text included).
int32_t StrToIntOrZero(std::string_view text);

uint32_t SwapBytes32(uint32_t value);

// Size in bytes of the file or folder at path, or -1 when nothing is there.
int64_t GetFileSize64(const std::string& path);

// The memory a source that cannot be streamed by rows (an interlaced PNG, a progressive JPEG) may take
// when it is decoded whole; larger ones are refused.
inline constexpr uint64_t kWholeImageBudget = uint64_t{1} << 30;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// A file read through a stdio buffer of its own; the buffer is declared first so that it outlives the file.
struct BufferedFile {
  std::vector<char> Buffer;
  FileHandle File;
};

// Opens path for reading; File is null when it cannot be opened. Without memory for the buffer the file is
// read through stdio's own.
BufferedFile OpenForReading(const std::string& path, std::size_t bufferSize);

// The folder part of a path with its trailing separator ("" when the path has none).
std::string FolderOf(const std::string& path);
// The last component of a path.
std::string FileNameOf(const std::string& path);
// The text with a separator appended unless it is empty or already ends in one.
std::string WithTrailingSeparator(const std::string& folder);

// The length of the UTF-8 sequence at text[at] when it is whole and well formed (no overlong form, no
// surrogate, nothing past U+10FFFF), else 0. File names are bytes: they need not be UTF-8.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);
bool IsValidUtf8(std::string_view text);

// Paths longer than this are shown with their middle left out.
inline constexpr std::size_t kLongestShownPath = 160;
// The path as messages show it: whole when short, else its start and its end (where the file name
// is) around "...", kLongestShownPath characters in all.
std::string ShownPath(const std::string& path);

// Why the file at path cannot serve as a source, or "" when it can be read: missing, a folder, not a
// regular file (FIFO, device, socket), or not readable (the system's reason). Never blocks on a FIFO.
std::string SourceFileProblem(const std::string& path);

}  // namespace pyratile
