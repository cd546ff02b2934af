/*
 * Turns the PanoJS template into the page for one image. The tile prefix is cut down to the name
 * the viewer call needs, and that name without its last character is the fallback title. The
 * call's line is replaced first, then FillPageLines handles the remaining marked lines.
 */
#include "viewers/PanoJSPage.h"

#include "files/TextFile.h"
#include "source/VelmarUtils.h"
#include "viewers/ScriptText.h"

namespace pyratile {
namespace {

constexpr const char* kViewerCallPlaceholder = "@1@@@";

// "stem_00000_" -> "stem_": the level digits and their "_" go, the final "_" stays.
std::string TilePrefixName(const std::string& tilePrefix) {
  std::string name = FileNameOf(tilePrefix);
  constexpr std::size_t kLevelPart = 6;  // "_00000"
  // For "pic_00000_", 10 characters long, this erases 6 from index 3 and leaves "pic_". Without
  // the size check a shorter name would wrap the unsigned index and make erase throw.
  if (name.size() > kLevelPart) name.erase(name.size() - 1 - kLevelPart, kLevelPart);
  return name;
}

}  // namespace

int FindPlaceholderLine(const std::vector<std::string>& lines, const std::string& placeholder) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(placeholder) != std::string::npos) return static_cast<int>(i);
  return -1;
}

std::string FillPanoJSPage(std::string_view templateText, const std::string& tilePrefix, int32_t width, int32_t height,
                           uint16_t tileWidth, PageDetails page, TileFormat format) {
  std::vector<std::string> lines = SplitTextLines(templateText);
  if (lines.empty()) return std::string(templateText);

  const std::string prefixName = TilePrefixName(tilePrefix);
  // Percent-encoding turns a ' in the name into %27, so it cannot end the quoted argument.
  ReplacePlaceholderLine(lines, kViewerCallPlaceholder,
                         "  createViewer( viewer1, 'viewer1', 'img', '" + PercentEncoded(prefixName) + "', " +
                             std::to_string(width) + ", " + std::to_string(height) + ", " + std::to_string(tileWidth) +
                             (format == TileFormat::Jpeg ? "" : ", '" + std::string(TileFormatName(format)) + "'") +
                             " );");
  const std::string stem = prefixName.substr(0, prefixName.empty() ? 0 : prefixName.size() - 1);
  if (page.Name.empty()) page.Name = stem;
  FillPageLines(lines, page);
  return TextFileContent(lines);
}

}  // namespace pyratile
