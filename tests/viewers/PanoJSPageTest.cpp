#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewers/PageName.h"
#include "viewers/PanoJSPage.h"
#include "viewers/TextFile.h"

namespace pyratile {
namespace {

const std::string kCall = "  createViewer( viewer1, 'viewer1', 'img', 'pano_', 700, 500, 256 );";
const std::string kTitle = "  <h1>pano</h1>";

// The template filled for pano (700 x 500, tiles of 256).
std::string FillTemplate(const std::string& templateText, const std::string& stem = "pano") {
  return FillPanoJSPage(templateText, "/out/img/" + stem + "_00000_", 700, 500, 256);
}

TEST(PanoJSPage, TemplatesComeOutWithTheirMarkedLinesReplacedAndCrLfEverywhere) {
  const struct {
    const char* what;
    std::string in;
    std::string out;
  } cases[] = {
      {"CR LF template", "<html>\r\n<!-- @2@@@ -->\r\n<script>@1@@@</script>\r\n</html>\r\n",
       "<html>\r\n" + kTitle + "\r\n" + kCall + "\r\n</html>\r\n"},
      {"LF template without placeholders", "a\nb\n", "a\r\nb\r\n"},
      {"lone CR ends a line", "a\rb\r\n", "a\r\nb\r\n"},
      {"no final line break", "a\n@1@@@", "a\r\n" + kCall + "\r\n"},
      {"an empty line stays", "\n\n", "\r\n\r\n"},
      {"both placeholders on one line, no second title line", "x @1@@@ @2@@@ y\nz\n", kCall + "\r\nz\r\n"},
      {"both on one line, title on the next that holds it", "@1@@@@2@@@\na\n@2@@@\n",
       kCall + "\r\na\r\n" + kTitle + "\r\n"},
      {"second placeholder lines untouched", "@2@@@\n@1@@@\n@1@@@\n@2@@@\n",
       kTitle + "\r\n" + kCall + "\r\n@1@@@\r\n@2@@@\r\n"},
      {"reading stops at NUL", std::string("a\n@2@@@\0@1@@@\n", 15), "a\r\n" + kTitle + "\r\n"},
      {"bytes pass through", "\xE9t\xE9 @2@@@\n\xFF\n", kTitle + "\r\n\xFF\r\n"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    EXPECT_EQ(FillTemplate(test.in), test.out);
  }
}

TEST(PanoJSPage, AnEmptyTemplateStaysEmpty) { EXPECT_EQ(FillTemplate(""), ""); }

TEST(PanoJSPage, TileNamesArePercentEncodedByteForByteAndTitlesEscaped) {
  const struct {
    std::string stem;
    std::string call;
    std::string title;
  } cases[] = {
      {"o'neil", "'o%27neil_'", "o'neil"},
      {"a\\b", "'a%5Cb_'", "a\\b"},
      {"R&D <1> ok", "'R%26D%20%3C1%3E%20ok_'", "R&amp;D &lt;1&gt; ok"},
      {"", "'_'", ""},
      {"pano.", "'pano._'", "pano."},
      {"x<!--", "'x%3C%21--_'", "x&lt;!--"},
      // The page asks for the bytes the disk holds, UTF-8 or not.
      {"caf\xC3\xA9", "'caf%C3%A9_'", "caf\xC3\xA9"},
      {"caf\xE9", "'caf%E9_'", "caf\xE9"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.stem);
    EXPECT_EQ(FillTemplate("@1@@@\n@2@@@\n", test.stem),
              "  createViewer( viewer1, 'viewer1', 'img', " + test.call + ", 700, 500, 256 );\r\n  <h1>" +
                  test.title + "</h1>\r\n");
  }
}

TEST(PanoJSPage, FindPlaceholderLineGivesTheFirstLineHoldingIt) {
  const std::vector<std::string> lines = {"a", "x@1@@@", "@1@@@", "@1@@"};
  EXPECT_EQ(FindPlaceholderLine(lines, "@1@@@"), 1);
  EXPECT_EQ(FindPlaceholderLine(lines, "@2@@@"), -1);
  EXPECT_EQ(FindPlaceholderLine({}, "@1@@@"), -1);
}

TEST(PanoJSPage, APictureNameGoesToTheHeadingAndTheTabTitleInsteadOfTheStem) {
  EXPECT_EQ(FillPanoJSPage("<title>@3@@@</title>\n@2@@@\n@1@@@\n", "/out/img/pano._00000_", 700, 500, 256,
                           "Venice & <dusk>"),
            "<title>Venice &amp; &lt;dusk&gt;</title>\r\n  <h1>Venice &amp; &lt;dusk&gt;</h1>\r\n"
            "  createViewer( viewer1, 'viewer1', 'img', 'pano._', 700, 500, 256 );\r\n");
}

// Every packed page is named by the run: the PanoJS template also takes the viewer call.
TEST(PageName, EveryPackedPageHoldsTheHeadingAndTabTitleMarks) {
  for (const char* page : {"panojs/PanoJS.html", "openzoom/OpenZoom.html", "deepzoom/DeepZoom.html"}) {
    SCOPED_TRACE(page);
    const std::vector<std::string> lines =
        SplitTextLines(ReadWholeFile(std::string(PYRATILE_SOURCE_DIR) + "/viewers/packs/" + page));
    EXPECT_GE(FindPlaceholderLine(lines, kHeadingPlaceholder), 0);
    EXPECT_GE(FindPlaceholderLine(lines, kTabTitlePlaceholder), 0);
    EXPECT_EQ(FindPlaceholderLine(lines, "@1@@@") >= 0, std::string(page).starts_with("panojs"));
  }
}

TEST(PageName, NamedPageFillsBothMarkedLinesAndLeavesTheRest) {
  EXPECT_EQ(NamedPage("<head>\n<title>@3@@@</title>\n</head>\n@2@@@\n<div></div>\n", "o'neil"),
            "<head>\r\n<title>o'neil</title>\r\n</head>\r\n  <h1>o'neil</h1>\r\n<div></div>\r\n");
  EXPECT_EQ(NamedPage("", "o'neil"), "");
}

TEST(PageName, ThePictureIsNamedAfterItsFileWithoutTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"pano.tiff", "pano"}, {"pano.tif", "pano"}, {"a.b.kro", "a.b"}, {"noext", "noext"}, {".raw", ".raw"},
  };
  for (const auto& [file, name] : cases) EXPECT_EQ(DefaultPictureName(file), name) << file;
}

}  // namespace
}  // namespace pyratile
