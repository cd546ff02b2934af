#pragma once
// The picture's name on a viewer page: the tab title and the heading the page shows over the viewer.

#include <string>
#include <vector>

namespace pyratile {

// A page template marks the heading's line with kHeadingPlaceholder and the tab title's line with
// kTabTitlePlaceholder; each first marked line is replaced as a whole.
inline constexpr const char* kHeadingPlaceholder = "@2@@@";
inline constexpr const char* kTabTitlePlaceholder = "@3@@@";

// The name a picture goes by unless it is given one: its file name without folder and extension.
std::string DefaultPictureName(const std::string& sourceFileName);

// Replaces the first line that holds placeholder; true when there was one.
bool ReplacePlaceholderLine(std::vector<std::string>& lines, const std::string& placeholder,
                            const std::string& line);

// Replaces the heading's line by "  <h1>name</h1>" and the tab title's by "<title>name</title>",
// with &, < and > as character references; a line not marked is left out.
void NamePageLines(std::vector<std::string>& lines, const std::string& name);

// Fills the heading and the tab title of the page at pagePath in place. A page without the marks is
// saved unchanged; throws std::runtime_error when the page cannot be read or written.
void WritePageName(const std::string& pagePath, const std::string& name);

}  // namespace pyratile
