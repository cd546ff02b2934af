/*
 * Checks how viewer pages are filled from templates: marked lines are swapped for the viewer call,
 * title, meta tags or credit, and the text comes out with CR LF line ends. Nearly all cases run on
 * short strings in memory and compare the whole result, so a stray byte or a missing line break
 * fails them. One test instead reads the page templates from the source tree, to tie the
 * placeholders used here to the real pages. The last tests cover helpers for URL encoding,
 * recognising web addresses and deriving a picture's name from its file name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/TextFile.h"
#include "viewers/PageName.h"
#include "viewers/PanoJSPage.h"
#include "viewers/ScriptText.h"

namespace pyratile {
namespace {

// Whole line expected in place of the one holding @1@@@, its indent included but without the CR
// LF, which the cases append.
const std::string kCall = "  createViewer( viewer1, 'viewer1', 'img', 'pano_', 700, 500, 256 );";
const std::string kTitle = "  <h1>pano</h1>";

// The template filled for pano (700 x 500, tiles of 256).
std::string FillTemplate(const std::string& templateText, const std::string& stem = "pano") {
  // The second argument is the path prefix of the full-resolution tiles. The page is expected to
  // drop its "00000_" and keep the rest of the name, so "/out/img/pano_00000_" becomes 'pano_' in
  // the call.
  return FillPanoJSPage(templateText, "/out/img/" + stem + "_00000_", 700, 500, 256);
}

// A line holding a placeholder is replaced whole, so "x" and "y" around the marks vanish with it.
// When one line holds both marks the call takes it, and the title goes to a later line with @2@@@
// or is left out. A second line with the same mark stays as plain text.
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
  // The NUL case passes its length, 15, because a std::string made from the bare literal would
  // already end at the NUL and the case would test nothing. It counts 14 characters and the
  // literal's own terminator.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    EXPECT_EQ(FillTemplate(test.in), test.out);
  }
}

// No CR LF may be added here, although a last line without a break does get one in the cases
// above.
TEST(PanoJSPage, AnEmptyTemplateStaysEmpty) { EXPECT_EQ(FillTemplate(""), ""); }

// The same stem is written in two ways. In the call it stands inside a single-quoted script string
// and becomes part of a URL, so a quote turns into %27 and a backslash into %5C. In the heading it
// is HTML text, where &, < and > are escaped but a quote may stay. Encoding goes by byte: the two
// bytes of a UTF-8 é give %C3%A9, a lone 0xE9 gives %E9.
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
    // Both lines are compared in one go, so a stem that upset the call or the heading cannot hide
    // behind the other.
    EXPECT_EQ(FillTemplate("@1@@@\n@2@@@\n", test.stem), "  createViewer( viewer1, 'viewer1', 'img', " + test.call +
                                                             ", 700, 500, 256 );\r\n  <h1>" + test.title + "</h1>\r\n");
  }
}

// The index counts from 0 and the mark may stand anywhere in its line: "x@1@@@" at index 1 wins
// over the exact match at 2. Without a match, as with an empty list, the result is -1, so callers
// must compare with 0 and not test for truth.
TEST(PanoJSPage, FindPlaceholderLineGivesTheFirstLineHoldingIt) {
  const std::vector<std::string> lines = {"a", "x@1@@@", "@1@@@", "@1@@"};
  EXPECT_EQ(FindPlaceholderLine(lines, "@1@@@"), 1);
  EXPECT_EQ(FindPlaceholderLine(lines, "@2@@@"), -1);
  EXPECT_EQ(FindPlaceholderLine({}, "@1@@@"), -1);
}

// The name given in the details changes what people read, not where tiles are looked for: the call
// still uses 'pano._' from the prefix. The tab title is filled within its line, keeping the
// <title> tags, while the heading replaces its line.
TEST(PanoJSPage, APictureNameGoesToTheHeadingAndTheTabTitleInsteadOfTheStem) {
  EXPECT_EQ(FillPanoJSPage("<title>@3@@@</title>\n@2@@@\n@1@@@\n", "/out/img/pano._00000_", 700, 500, 256,
                           {.Name = "Venice & <dusk>"}),
            "<title>Venice &amp; &lt;dusk&gt;</title>\r\n  <h1>Venice &amp; &lt;dusk&gt;</h1>\r\n"
            "  createViewer( viewer1, 'viewer1', 'img', 'pano._', 700, 500, 256 );\r\n");
}

// Every packed page is named and described by the run: the PanoJS and IIIF templates also take the
// viewer call.
TEST(PageName, EveryPackedPageHoldsTheMarksOfItsDetails) {
  // These are the templates in the source tree, not the built packs, so a mark lost while editing
  // a page shows up here.
  for (const char* page :
       {"panojs/PanoJS.html", "openzoom/OpenZoom.html", "deepzoom/DeepZoom.html", "iiif/IIIF.html"}) {
    SCOPED_TRACE(page);
    const std::vector<std::string> lines =
        SplitTextLines(ReadWholeFile(std::string(PYRATILE_SOURCE_DIR) + "/viewers/packs/" + page));
    EXPECT_GE(FindPlaceholderLine(lines, kHeadingPlaceholder), 0);
    EXPECT_GE(FindPlaceholderLine(lines, kTabTitlePlaceholder), 0);
    EXPECT_GE(FindPlaceholderLine(lines, kDescriptionPlaceholder), 0);
    EXPECT_GE(FindPlaceholderLine(lines, kCreditPlaceholder), 0);
    // The comparison works both ways: the PanoJS and IIIF pages must have the mark, and the other
    // two must not.
    EXPECT_EQ(FindPlaceholderLine(lines, "@1@@@") >= 0,
              std::string(page).starts_with("panojs") || std::string(page).starts_with("iiif"));
  }
}

// Without a viewer call to insert, the same rules hold: the title is filled inside its tags, the
// heading replaces its line, LF becomes CR LF and an empty page stays empty.
TEST(PageName, NamedPageFillsBothMarkedLinesAndLeavesTheRest) {
  EXPECT_EQ(NamedPage("<head>\n<title>@3@@@</title>\n</head>\n@2@@@\n<div></div>\n", {.Name = "o'neil"}),
            "<head>\r\n<title>o'neil</title>\r\n</head>\r\n  <h1>o'neil</h1>\r\n<div></div>\r\n");
  EXPECT_EQ(NamedPage("", {.Name = "o'neil"}), "");
}

// The tags stand in attributes: quotes are escaped as well as &, < and >.
TEST(PageName, TheDescriptionAndLinkPreviewTagsNameThePictureAndItsPreview) {
  // The block expected for a picture without a preview. The bytes C3 97 are the UTF-8
  // multiplication sign between width and height.
  const std::string head =
      "<meta name=\"description\" content=\"Quay &quot;7&quot; &amp; &lt;dusk&gt;, o&#39;neil: a zoomable picture of "
      "20000 \xC3\x97 1500 pixels.\">\r\n"
      "<meta property=\"og:type\" content=\"website\">\r\n"
      "<meta property=\"og:title\" content=\"Quay &quot;7&quot; &amp; &lt;dusk&gt;, o&#39;neil\">\r\n"
      "<meta property=\"og:description\" content=\"Quay &quot;7&quot; &amp; &lt;dusk&gt;, o&#39;neil: a zoomable "
      "picture of 20000 \xC3\x97 1500 pixels.\">\r\n";
  PageDetails page{.Name = "Quay \"7\" & <dusk>, o'neil", .Width = 20000, .Height = 1500};
  EXPECT_EQ(NamedPage("<head>\n@4@@@\n</head>\n", page), "<head>\r\n" + head + "</head>\r\n");
  // Setting a preview adds one og:image line after the others. The path goes in as given, already
  // percent-encoded: %20 must not be encoded again.
  page.Preview = "img/a%20b_00006_00000_00000.jpg";
  EXPECT_EQ(NamedPage("@4@@@\n", page),
            head + "<meta property=\"og:image\" content=\"img/a%20b_00006_00000_00000.jpg\">\r\n");
}

// The credit becomes a link when the whole text is a web address. An address after other words, or
// behind a javascript: scheme, stays plain text, which keeps script out of the href. Inside the
// href quotes are escaped too, since they would end the attribute; in the visible text they stay.
TEST(PageName, TheCreditLineIsEscapedAndAWebAddressIsALink) {
  const struct {
    std::string credit;
    std::string line;  // without CR LF; empty: no line
  } cases[] = {
      {"", ""},
      {"\xC2\xA9 Ann <b>Lee</b> & \"Bo\"",
       "  <p class=\"pyratile-credit\">\xC2\xA9 Ann &lt;b&gt;Lee&lt;/b&gt; &amp; \"Bo\"</p>"},
      {"https://example.org/rights?a=1&b=\"2\"",
       "  <p class=\"pyratile-credit\"><a href=\"https://example.org/rights?a=1&amp;b=&quot;2&quot;\" rel=\"noopener\">"
       "https://example.org/rights?a=1&amp;b=\"2\"</a></p>"},
      {"HTTP://example.org",
       "  <p class=\"pyratile-credit\"><a href=\"HTTP://example.org\" rel=\"noopener\">HTTP://example.org</a></p>"},
      {"see https://example.org", "  <p class=\"pyratile-credit\">see https://example.org</p>"},
      {"javascript:alert(1)//https://x", "  <p class=\"pyratile-credit\">javascript:alert(1)//https://x</p>"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.credit);
    // With an empty credit the marked line disappears together with its line break, leaving "a"
    // directly followed by "b".
    EXPECT_EQ(NamedPage("a\n@5@@@\nb\n", {.Name = "n", .Credit = test.credit}),
              "a\r\n" + (test.line.empty() ? "" : test.line + "\r\n") + "b\r\n");
  }
}

// Slashes must survive as folder separators, while a raw # or ? would end the path and start a
// fragment or query. Letters, digits and the marks - . _ ~ pass unchanged, so an already plain
// path comes out the same.
TEST(ScriptText, UrlPathsKeepTheirSlashesAndEncodeTheRest) {
  EXPECT_EQ(UrlPath("img/a b#?%\xC3\xA9,&'.jpg"), "img/a%20b%23%3F%25%C3%A9%2C%26%27.jpg");
  EXPECT_EQ(UrlPath("Pano-1_x~y/full/max/0/default.jpg"), "Pano-1_x~y/full/max/0/default.jpg");
}

TEST(ScriptText, AWebAddressIsAnHttpOrHttpsUrlWithAHostAndNoSpaces) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.org", true}, {"http://example.org/a?b#c", true},
      {"HTTPS://EXAMPLE.ORG", true}, {"https://", false},
      {"https:///path", false},      {"https://a b", false},
      {"ftp://example.org", false},  {"https:example.org", false},
      {"example.org", false},        {" https://a", false},
      {"https://a\n", false},        {"", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(IsWebAddress(text), expected) << text;
}

// Just the last extension goes, so "a.b.kro" gives "a.b". In ".raw" the dot is the first character
// and starts the name, which is kept rather than left empty.
TEST(PageName, ThePictureIsNamedAfterItsFileWithoutTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"pano.tiff", "pano"}, {"pano.tif", "pano"}, {"a.b.kro", "a.b"}, {"noext", "noext"}, {".raw", ".raw"},
  };
  for (const auto& [file, name] : cases) EXPECT_EQ(DefaultPictureName(file), name) << file;
}

}  // namespace
}  // namespace pyratile
