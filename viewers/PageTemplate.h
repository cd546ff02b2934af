#pragma once
// Pages made from a template in a viewer pack: lines that hold a placeholder are replaced whole.

#include <string>
#include <vector>

namespace pyratile {

// Index of the first line that contains placeholder, or -1.
int FindPlaceholderLine(const std::vector<std::string>& lines, const std::string& placeholder);

// Replaces the first line that contains placeholder with line; lines without it stay as they are.
void ReplacePlaceholderLine(std::vector<std::string>& lines, const std::string& placeholder, const std::string& line);

}  // namespace pyratile
