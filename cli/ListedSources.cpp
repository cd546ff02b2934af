/*
 * Reads the list of sources from a file or standard input, both through ReadSourceLines. The lines
 * it returns may still hold a tab and a title; SplitSourceLine separates them.
 */
#include "cli/ListedSources.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

namespace pyratile::cli {

std::vector<std::string> ReadSourceLines(std::istream& list) {
  std::vector<std::string> paths;
  std::string line;
  while (std::getline(list, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto first = line.find_first_not_of(" \t\f\v");
    if (first == std::string::npos || line[first] == '#') continue;
    paths.push_back(line);
  }
  return paths;
}

std::pair<std::string, std::string> SplitSourceLine(const std::string& line) {
  const auto tab = line.find('\t');
  // Later tabs stay in the title; a line without a tab gets an empty one.
  if (tab == std::string::npos) return {line, {}};
  return {line.substr(0, tab), line.substr(tab + 1)};
}

std::optional<std::vector<std::string>> ReadSourceList(const std::string& path, std::string& problem) {
  if (path == "-") {
    auto paths = ReadSourceLines(std::cin);
    // Reaching the end sets eofbit and failbit, so only badbit tells a read error from a list that
    // is simply finished.
    if (std::cin.bad()) {
      problem = "--sources-from: standard input cannot be read";
      return std::nullopt;
    }
    return paths;
  }
  std::ifstream list(path);
  if (!list) {
    problem = "--sources-from: " + path + " cannot be read: " + std::strerror(errno);
    return std::nullopt;
  }
  auto paths = ReadSourceLines(list);
  if (list.bad()) {
    problem = "--sources-from: " + path + " cannot be read whole";
    return std::nullopt;
  }
  return paths;
}

}  // namespace pyratile::cli
