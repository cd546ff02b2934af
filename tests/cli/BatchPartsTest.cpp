// The pure parts of the command line's batches: JSON text, source lists, shards and the whole run's
// percentage.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/JsonText.h"
#include "cli/ListedSources.h"
#include "cli/OverallProgress.h"
#include "cli/Shard.h"

namespace pyratile::cli {
namespace {

TEST(JsonTextTest, StringsAreEscapedAndForeignBytesKeptAsSurrogateEscapes) {
  struct Case {
    std::string Text, Json;
  };
  const Case cases[] = {
      {"plain/path.tif", R"("plain/path.tif")"},
      {"say \"hi\" \\ there", R"("say \"hi\" \\ there")"},
      {"tab\tline\nreturn\r bell\x07 del\x7f", R"("tab\tline\nreturn\r bell\u0007 del\u007f")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\x8a", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\x8a\""},  // kept as UTF-8
      {"caf\xe9.tif", R"("caf\udce9.tif")"},                                                           // Latin-1
      {"\xe2\x82", R"("\udce2\udc82")"},                                                               // cut short
      {"\xe2\x82"
       "a",
       R"("\udce2\udc82a")"},                                 // cut short before ASCII
      {"\xc0\xaf", R"("\udcc0\udcaf")"},                      // overlong "/"
      {"\xed\xa0\x80", R"("\udced\udca0\udc80")"},            // an encoded surrogate
      {"\xf4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},  // beyond U+10FFFF
      {std::string("nul\0byte", 8), R"("nul\u0000byte")"},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.Text), c.Json) << c.Json;
}

TEST(JsonTextTest, FlatObjectsReadBackWhatWasWritten) {
  JsonObject written;
  written.Add("path", "a \"b\"\\c\n\xe9").Add("count", int64_t{-42}).Add("on", true).AddOrNull("none", "");
  const auto read = ParseFlatJsonObject(written.Text() + "\n");
  ASSERT_TRUE(read.has_value()) << written.Text();
  EXPECT_EQ(read->size(), 4u);
  for (const auto& [key, token] : written.Members()) EXPECT_EQ(read->at(key), token) << key;
  EXPECT_EQ(read->at("none"), "null");
  EXPECT_EQ(ParseFlatJsonObject("{}")->size(), 0u);

  for (const char* broken : {"", "{", "{\"a\": 1", "{\"a\": 1,}", "{\"a\" 1}", "{\"a\": \"open}", "{\"a\": {\"b\": 1}}",
                             "{\"a\": [1]}", "{\"a\": 1} trailing", "[1]", "{\"a\": }", "{\"a\": \"x\ny\"}"})
    EXPECT_FALSE(ParseFlatJsonObject(broken).has_value()) << broken;
}

TEST(SourceListTest, LinesAreTakenAsTheyAreButBlankLinesAndCommentsAreSkipped) {
  std::istringstream list(
      "# masters\n/a/one.tif\r\n\n   \n\t# indented comment\n two with spaces .tif\nc#sharp.tif\n"
      "/last/without/newline.tif");
  EXPECT_EQ(ReadSourceLines(list), (std::vector<std::string>{"/a/one.tif", " two with spaces .tif", "c#sharp.tif",
                                                             "/last/without/newline.tif"}));
}

TEST(SourceListTest, ALineCarriesTheTitleAfterItsFirstTab) {
  using Split = std::pair<std::string, std::string>;
  for (const auto& [line, split] : {std::pair{std::string("/a/one.tif"), Split{"/a/one.tif", ""}},
                                    {"/a/one.tif\tHarbour at dusk", {"/a/one.tif", "Harbour at dusk"}},
                                    {"two.tif\tA\ttab", {"two.tif", "A\ttab"}},
                                    {"three.tif\t", {"three.tif", ""}}})
    EXPECT_EQ(SplitSourceLine(line), split) << line;
}

TEST(ShardTest, ShardsOfAListCoverItOnceWhateverTheirCount) {
  for (std::size_t size = 0; size <= 9; ++size) {
    std::vector<std::size_t> items(size);
    for (std::size_t i = 0; i < size; ++i) items[i] = i;
    for (unsigned count = 1; count <= 5; ++count) {
      std::multiset<std::size_t> taken;
      for (unsigned index = 0; index < count; ++index) {
        const auto part = TakeShard(items, {index, count});
        for (std::size_t k = 0; k < part.size(); ++k) EXPECT_EQ(part[k], index + k * count);
        taken.insert(part.begin(), part.end());
      }
      EXPECT_EQ(taken, std::multiset<std::size_t>(items.begin(), items.end())) << size << " in " << count;
    }
  }
}

TEST(ShardTest, OnlyKOfNWithKBelowNIsAShard) {
  EXPECT_EQ(ParseShard("0/1")->Count, 1u);
  EXPECT_EQ(ParseShard("3/4")->Index, 3u);
  EXPECT_EQ(ParseShard("12/4000")->Count, 4000u);
  for (const char* wrong : {"", "1", "4/4", "5/4", "0/0", "-1/4", "1/-4", "a/4", "1/b", "1/4/2", " 1/4", "1/4 ", "+1/4",
                            "1.0/4", "/4", "1/", "99999999999/4"})
    EXPECT_FALSE(ParseShard(wrong).has_value()) << wrong;
}

// Feeds a run's bars the way the engine does: the export's tiles on bar 0, then one step per level,
// each reading the tiles of the level above.
std::vector<int> PercentagesOfARun(bool scales, int64_t exportTiles, const std::vector<int64_t>& stepTiles) {
  OverallProgress progress;
  progress.Reset(scales);
  for (std::size_t bar = 1; bar <= stepTiles.size() && bar <= 10; ++bar) progress.ShowBar(static_cast<int>(bar));
  std::vector<int> seen{progress.Percent()};
  progress.SetBarMaximum(0, exportTiles);
  for (int64_t tile = 1; tile <= exportTiles; ++tile) {
    progress.SetBarPosition(0, tile);
    seen.push_back(progress.Percent());
  }
  if (!scales) return seen;
  for (std::size_t step = 0; step < stepTiles.size(); ++step) {
    const int bar = std::min<int>(static_cast<int>(step) + 1, 10);
    progress.SetBarMaximum(bar, stepTiles[step]);
    for (int64_t tile = 4; tile < stepTiles[step] + 4; tile += 4) {
      progress.SetBarPosition(bar, std::min(tile, stepTiles[step]));
      seen.push_back(progress.Percent());
    }
  }
  return seen;
}

TEST(OverallProgressTest, OnePercentageRisesOnceFromZeroToAHundredOverEveryPhase) {
  struct Case {
    const char* Name;
    bool Scales;
    int64_t ExportTiles;
    std::vector<int64_t> Steps;
  };
  // 1000 x 700 in tiles of 256 (4 x 3 tiles, then 2 x 2 and 1 x 1); a strip 40 tiles wide; 13 levels
  // sharing the last bar; "None", without levels.
  const Case cases[] = {{"square", true, 12, {12, 4}},
                        {"strip", true, 40, {40, 20, 10, 5, 3, 2}},
                        {"deep", true, 4096, {4096, 1024, 256, 64, 16, 4, 1, 1, 1, 1, 1, 1, 1}},
                        {"none", false, 12, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<int> seen = PercentagesOfARun(c.Scales, c.ExportTiles, c.Steps);
    EXPECT_EQ(seen.front(), 0);
    EXPECT_GE(seen.back(), 99);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // Never a hundred before the last tile, and the export of a pyramid is about half of the work.
    EXPECT_LT(seen[seen.size() - 2], 100);
    if (c.Scales) {
      const int afterExport = seen[static_cast<std::size_t>(c.ExportTiles)];
      EXPECT_GE(afterExport, 40);
      EXPECT_LE(afterExport, 60);
    }
  }
}

// Levels made along with the export: every bar's maximum is known from the start and the bars fill
// together, each level's tiles after those of the level above that they come from.
TEST(OverallProgressTest, LevelsMadeAlongWithTheExportRiseTogether) {
  const std::vector<int64_t> levelTiles = {40, 12, 4, 1, 1};  // the export's, then each level's
  OverallProgress progress;
  progress.Reset(true);
  for (int bar = 0; bar < int(levelTiles.size()); ++bar) progress.ShowBar(bar);
  progress.SetBarMaximum(0, levelTiles[0]);
  for (int bar = 1; bar < int(levelTiles.size()); ++bar) progress.SetBarMaximum(bar, levelTiles[bar]);
  std::vector<int> seen{progress.Percent()};
  std::vector<int64_t> done(levelTiles.size());
  for (int64_t tile = 1; tile <= levelTiles[0]; ++tile) {
    progress.SetBarPosition(0, ++done[0]);
    seen.push_back(progress.Percent());
    // A tile of each level below once the level above has made enough of its own.
    for (std::size_t bar = 1; bar < levelTiles.size(); ++bar)
      if (done[bar] < levelTiles[bar] && done[bar - 1] * levelTiles[bar] >= (done[bar] + 1) * levelTiles[bar - 1]) {
        progress.SetBarPosition(int(bar), ++done[bar]);
        seen.push_back(progress.Percent());
      }
  }
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_LT(seen[seen.size() - 2], 100);
  // Half-way through the export, about half of the run.
  EXPECT_NEAR(seen[seen.size() / 2], 50, 10);
}

}  // namespace
}  // namespace pyratile::cli
