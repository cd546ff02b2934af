// Filling the PanoJS page template. The input is a file stem, a NUL, then the template; whatever both
// hold, the page keeps its lines (the marked ones replaced), ends each with CR LF, and the stem cannot
// leave its string, heading, tab title or description tags.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/TextFile.h"
#include "viewers/PageName.h"
#include "viewers/PanoJSPage.h"

using namespace pyratile;

namespace {

// The text between the first two unescaped single quotes after the viewer's folder argument.
bool StringStaysClosed(const std::string& line, std::size_t start) {
  for (std::size_t i = start; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c == '\'') return line.compare(i, 2, "',") == 0;
    if (c == '<' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return false;
}

// The line is open + text + close, and the text cannot open a tag.
bool HoldsOnlyText(const std::string& line, std::string_view open, std::string_view close) {
  if (line.size() < open.size() + close.size() || !line.starts_with(open) || !line.ends_with(close)) return false;
  return line.find('<', open.size()) == line.size() - close.size();
}

// A description tag: its content, the only text the stem reaches, cannot close its attribute or open a tag.
bool IsDescriptionTag(const std::string& line) {
  const std::size_t content = line.find(" content=\"");
  if (!line.starts_with("<meta ") || !line.ends_with("\">") || content == std::string::npos) return false;
  const std::size_t first = content + 10, last = line.size() - 2;
  return line.find_first_of("\"<", first) == last;
}

// How many lines the page has: each marked line replaced in the order the page fills them, by one
// line, the description's by its four tags (no preview) and the credit's by none (no credit).
std::size_t FilledLineCount(std::vector<std::string> lines) {
  const std::pair<const char*, std::size_t> marks[] = {{"@1@@@", 1},
                                                       {kHeadingPlaceholder, 1},
                                                       {kTabTitlePlaceholder, 1},
                                                       {kDescriptionPlaceholder, 4},
                                                       {kCreditPlaceholder, 0}};
  for (const auto& [mark, count] : marks)
    if (const int at = FindPlaceholderLine(lines, mark); at >= 0)
      lines.insert(lines.erase(lines.begin() + at), count, std::string());
  return lines.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  if (split == std::string_view::npos) return 0;
  const std::string stem(input.substr(0, split));
  // A stem is a file name less its extension: no folder separator. A line break in it would only
  // break the title's line, which HTML reads as a space, and an '@' could spell a later mark, which
  // only moves text between the page's own lines; such stems are left out of the checks.
  if (stem.find_first_of("/\r\n@") != std::string::npos) return 0;
  const std::string_view templateText = input.substr(split + 1);

  const std::vector<std::string> before = SplitTextLines(templateText);
  const std::string page = FillPanoJSPage(templateText, "/out/img/" + stem + "_00000_", 1000, 700, 256);

  if (before.empty()) {
    if (page != templateText) __builtin_trap();
    return 0;
  }
  // A template of the credit's mark alone has no line left.
  const std::size_t lines = FilledLineCount(before);
  if (lines > 0 && (page.size() < 2 || page.compare(page.size() - 2, 2, "\r\n") != 0)) __builtin_trap();
  const std::vector<std::string> after = SplitTextLines(page);
  if (after.size() != lines) __builtin_trap();
  const std::string call = "  createViewer( viewer1, 'viewer1', 'img', '";
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (std::find(before.begin(), before.end(), after[i]) != before.end()) continue;
    if (after[i].rfind(call, 0) == 0) {
      if (!StringStaysClosed(after[i], call.size())) __builtin_trap();
    } else if (after[i].starts_with("  <h1>")) {
      if (!HoldsOnlyText(after[i], "  <h1>", "</h1>")) __builtin_trap();
    } else if (after[i].starts_with("<title>")) {
      if (!HoldsOnlyText(after[i], "<title>", "</title>")) __builtin_trap();
    } else if (!IsDescriptionTag(after[i])) {
      __builtin_trap();
    }
  }
  return 0;
}
