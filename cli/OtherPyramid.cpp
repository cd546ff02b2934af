#include "cli/OtherPyramid.h"

#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

#include "files/TextFile.h"
#include "source/VelmarUtils.h"
#include "viewers/Layout.h"
#include "viewers/PageName.h"
#include "viewers/ScriptText.h"

namespace pyratile::cli {

namespace {

// A page is some ten kilobytes; a larger file at a page's name is not read.
constexpr std::size_t kLargestPage = 1024 * 1024;

// The stem of a PanoJS tile name, STEM_LLLLL_CCCCC_RRRRR.jpg or .webp; empty for any other name.
std::string TileStem(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos ||
      (name.compare(dot, std::string::npos, ".jpg") != 0 && name.compare(dot, std::string::npos, ".webp") != 0))
    return {};
  constexpr std::size_t kIndices = 3 * 6;  // "_" and five digits, three times
  if (dot < kIndices + 1) return {};
  const std::size_t start = dot - kIndices;
  for (std::size_t i = 0; i < kIndices; ++i) {
    const char c = name[start + i];
    if (i % 6 == 0 ? c != '_' : std::isdigit(static_cast<unsigned char>(c)) == 0) return {};
  }
  return name.substr(0, start);
}

// The stems of the PanoJS tiles in folder's img/, up to the first that is not stem.
std::set<std::string> TileStems(const std::string& folder, const std::string& stem) {
  namespace fs = std::filesystem;
  std::set<std::string> stems;
  std::error_code error;
  for (fs::directory_iterator entry(fs::path(folder) / "img", error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string found = TileStem(entry->path().filename().string());
    if (found.empty()) continue;
    stems.insert(found);
    if (found != stem) break;
  }
  return stems;
}

// The text of the page's <title>, as the page holds it (HTML-escaped); nothing for no page or none.
std::optional<std::string> PageTitle(const std::string& path) {
  std::optional<std::string> page;
  try {
    page = ReadOwnFile(path, kLargestPage);
  } catch (const std::exception&) {
    return std::nullopt;  // no page of ours
  }
  if (!page) return std::nullopt;
  const std::size_t open = page->find("<title>");
  if (open == std::string::npos) return std::nullopt;
  const std::size_t start = open + 7;
  const std::size_t close = page->find("</title>", start);
  if (close == std::string::npos) return std::nullopt;
  return page->substr(start, close - start);
}

}  // namespace

std::optional<std::string> OtherSourcesPyramid(const std::string& folder, const std::string& sourcePath,
                                               const std::string& pictureName) {
  const std::string stem = SourceStem(FileNameOf(sourcePath));
  const std::set<std::string> stems = TileStems(folder, stem);
  for (const std::string& found : stems)
    if (found != stem) return found;
  if (!stems.empty()) return std::nullopt;
  const std::string defaultName = HtmlText(DefaultPictureName(FileNameOf(sourcePath)));
  const std::string name = pictureName.empty() ? defaultName : HtmlText(pictureName);
  for (const char* page : {"PanoJS.html", "OpenZoom.html", "DeepZoom.html", "IIIF.html"}) {
    const std::optional<std::string> title = PageTitle(WithTrailingSeparator(folder) + page);
    if (title && *title != name && *title != defaultName) return *title;
  }
  return std::nullopt;
}

std::string OwnFolderBeside(const std::string& folder, const std::string& sourcePath) {
  return WithTrailingSeparator(WithTrailingSeparator(folder) + SourceStem(FileNameOf(sourcePath)));
}

}  // namespace pyratile::cli
