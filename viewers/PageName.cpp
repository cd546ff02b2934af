/*
 * Fills the lines viewer pages have in common: heading, tab title, description tags and credit.
 * NamedPage does this for a whole page, FillPageLines for a caller that has split the page itself
 * and replaces lines of its own. A placeholder gives up its whole line, and a page without it is
 * left unchanged there. Text is escaped for where it lands, by HtmlText between tags and by
 * HtmlAttribute inside quotes.
 */
#include "viewers/PageName.h"

#include "files/TextFile.h"
#include "source/VelmarUtils.h"
#include "viewers/PanoJSPage.h"
#include "viewers/ScriptText.h"

namespace pyratile {
namespace {

// Replaces the first line that holds placeholder by these lines, none included; true when there was one.
bool ReplacePlaceholderLines(std::vector<std::string>& lines, const std::string& placeholder,
                             const std::vector<std::string>& replacement) {
  const int index = FindPlaceholderLine(lines, placeholder);
  if (index < 0) return false;
  // erase returns the place the removed line held, which insert needs: the iterator passed to
  // erase is no longer valid.
  lines.insert(lines.erase(lines.begin() + index), replacement.begin(), replacement.end());
  return true;
}

// The size is told only when both sides are known: "pano" with a height of 0 gives "pano: a
// zoomable picture."
std::string Description(const PageDetails& page) {
  std::string text = page.Name.empty() ? "A zoomable picture" : page.Name + ": a zoomable picture";
  if (page.Width > 0 && page.Height > 0)
    // Plain digits: "3.000" would read as three in English.
    text += " of " + std::to_string(page.Width) + " \xC3\x97 " + std::to_string(page.Height) + " pixels";
  return text + ".";
}

// One placeholder line becomes four tags, or five when there is a preview picture.
std::vector<std::string> DescriptionLines(const PageDetails& page) {
  const auto tag = [](const char* attribute, const char* key, const std::string& value) {
    return std::string("<meta ") + attribute + "=\"" + key + "\" content=\"" + HtmlAttribute(value) + "\">";
  };
  const std::string description = Description(page);
  std::vector<std::string> lines = {
      tag("name", "description", description),
      tag("property", "og:type", "website"),
      tag("property", "og:title", page.Name),
      tag("property", "og:description", description),
  };
  if (!page.Preview.empty()) lines.push_back(tag("property", "og:image", page.Preview));
  return lines;
}

// An empty credit returns no lines, which removes the placeholder from the page. A web address is
// escaped twice, once for the link's target and once for its text.
std::vector<std::string> CreditLines(const std::string& credit) {
  if (credit.empty()) return {};
  const std::string text = HtmlText(credit);
  return {
      "  <p class=\"pyratile-credit\">" +
      (IsWebAddress(credit) ? "<a href=\"" + HtmlAttribute(credit) + "\" rel=\"noopener\">" + text + "</a>" : text) +
      "</p>"};
}

}  // namespace

// Drops the last extension only, "a.b.tif" giving "a.b". A name whose only dot comes first stays
// whole: ".png" remains ".png", where SourceStem gives "image".
std::string DefaultPictureName(const std::string& sourceFileName) {
  const std::string name = FileNameOf(sourceFileName);
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool ReplacePlaceholderLine(std::vector<std::string>& lines, const std::string& placeholder, const std::string& line) {
  return ReplacePlaceholderLines(lines, placeholder, {line});
}

// Each call searches the lines afresh, since the description and credit can change how many there
// are.
void FillPageLines(std::vector<std::string>& lines, const PageDetails& page) {
  ReplacePlaceholderLine(lines, kHeadingPlaceholder, "  <h1>" + HtmlText(page.Name) + "</h1>");
  ReplacePlaceholderLine(lines, kTabTitlePlaceholder, "<title>" + HtmlText(page.Name) + "</title>");
  ReplacePlaceholderLines(lines, kDescriptionPlaceholder, DescriptionLines(page));
  ReplacePlaceholderLines(lines, kCreditPlaceholder, CreditLines(page.Credit));
}

std::string NamedPage(std::string_view page, const PageDetails& details) {
  std::vector<std::string> lines = SplitTextLines(page);
  if (lines.empty()) return std::string(page);
  FillPageLines(lines, details);
  return TextFileContent(lines);
}

}  // namespace pyratile
