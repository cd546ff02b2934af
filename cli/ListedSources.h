#pragma once
// --sources-from: the sources of a batch, one path a line, from a file or standard input.

#include <istream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pyratile::cli {

// The paths of the lines of list, in order. A line is taken as it is, but for a CR that ends it; lines
// of white space only and lines whose first character after white space is "#" are skipped.
std::vector<std::string> ReadSourceLines(std::istream& list);

// A listed line's path and, after a tab, the picture's title: the path is the text before the first tab.
std::pair<std::string, std::string> SplitSourceLine(const std::string& line);

// ReadSourceLines of the file at path, or of standard input when path is "-". Empty, with problem
// set, when the file cannot be read.
std::optional<std::vector<std::string>> ReadSourceList(const std::string& path, std::string& problem);

}  // namespace pyratile::cli
