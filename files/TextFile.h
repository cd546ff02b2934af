#pragma once
// Whole-file reads and writes for the small files the viewer output consists of.

#include <string>
#include <string_view>
#include <vector>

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

// The file's bytes up to its first NUL, split at each CR LF, lone CR or lone LF; a final line
// break adds no empty line. Throws std::runtime_error when the file cannot be read.
std::vector<std::string> ReadTextLines(const std::string& path);

// The same split applied to text already in memory.
std::vector<std::string> SplitTextLines(std::string_view text);

}  // namespace pyratile
