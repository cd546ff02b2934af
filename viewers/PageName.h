#pragma once
// The picture's name on a viewer page: the tab title and the heading the page shows over the viewer.

#include <string>
#include <string_view>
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

// The page with its heading and tab title filled in (NamePageLines), CR LF after every line; a page
// without lines comes back as it is.
std::string NamedPage(std::string_view page, const std::string& name);

}  // namespace pyratile
