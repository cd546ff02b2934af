#pragma once
// What a viewer page says about its picture: the tab title and the heading over the viewer, the
// description and link-preview tags, and the credit line.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pyratile {

// A page template marks the heading's line with kHeadingPlaceholder, the tab title's line with
// kTabTitlePlaceholder, the line in <head> where the description and link-preview tags (and the tag
// that says how the levels were made) go with kDescriptionPlaceholder and the credit's line with
// kCreditPlaceholder; each first marked line is replaced as a whole.
inline constexpr const char* kHeadingPlaceholder = "@2@@@";
inline constexpr const char* kTabTitlePlaceholder = "@3@@@";
inline constexpr const char* kDescriptionPlaceholder = "@4@@@";
inline constexpr const char* kCreditPlaceholder = "@5@@@";

struct PageDetails {
  std::string Name;     // the picture's name
  std::string Credit;   // a credit or rights line; empty: none
  std::string Preview;  // URL path of a small image of the whole picture, relative to the page; empty: none
  uint32_t Width = 0;   // the picture's size in pixels; 0: not said
  uint32_t Height = 0;
};

// The name a picture goes by unless it is given one: its file name without folder and extension.
std::string DefaultPictureName(const std::string& sourceFileName);

// Replaces the first line that holds placeholder; true when there was one.
bool ReplacePlaceholderLine(std::vector<std::string>& lines, const std::string& placeholder, const std::string& line);

// Fills the marked lines: "  <h1>name</h1>", "<title>name</title>", the description and Open Graph
// tags, and "  <p class="pyratile-credit">credit</p>" (a link when the credit is a web address); a
// marked line with nothing to say goes. Text is escaped for where it stands.
void FillPageLines(std::vector<std::string>& lines, const PageDetails& page);

// The page with its marked lines filled in (FillPageLines), CR LF after every line; a page without
// lines comes back as it is.
std::string NamedPage(std::string_view page, const PageDetails& details);

}  // namespace pyratile
