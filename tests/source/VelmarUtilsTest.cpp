/*
 * The helpers for number texts, byte order, file sizes and paths are checked against fixed inputs
 * and results, chosen mainly at their limits. The tests share no state, and only the one for file
 * sizes touches the disk, inside a scratch folder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <limits>

#include "source/VelmarUtils.h"
#include "tests/support/SourceFixtures.h"

namespace pyratile {
namespace {

using testing::ScratchFolder;

TEST(FormatThousandsTest, GroupsDigitsWithDotsAtMostFourTimes) {
  // Dots are set from the right and stop after four, so digits beyond the fifteenth stay together
  // in front: 16 digits give 1000.000.000.000.000.
  const struct {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1.000"},
      {50000, "50.000"},
      {1234567, "1.234.567"},
      {1234567890, "1.234.567.890"},
      {999999999999999, "999.999.999.999.999"},
      {1000000000000000, "1000.000.000.000.000"},
      {std::numeric_limits<int64_t>::max(), "9223372.036.854.775.807"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatThousands(c.value), c.text) << c.value;
}

TEST(StrToIntOrZeroTest, WholeThirtyTwoBitNumbersOnly) {
  // Rejected text gives 0, with no separate sign of failure. 2147483648 is one above the largest
  // int32_t and gives 0 instead of wrapping or stopping at the limit.
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"", 0},
      {"42", 42},
      {"-17", -17},
      {"+5", 5},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"2147483648", 0},
      {"-2147483649", 0},
      {"99999999999999999999", 0},
      {"12a", 0},
      {"abc", 0},
      {"1.5", 0},
      {"+", 0},
      {"-", 0},
      {"++1", 0},
      {"+-1", 0},
      {" 12", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToIntOrZero(c.text), c.value) << '"' << c.text << '"';
}

TEST(SwapBytes32Test, ReversesTheFourBytes) {
  EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
  EXPECT_EQ(SwapBytes32(0xFF000000u), 0x000000FFu);
  // An inner byte moves from the second lowest place to the third.
  EXPECT_EQ(SwapBytes32(0x00000100u), 0x00010000u);
}

TEST(GetFileSize64Test, SizesOfFilesFoldersAndNothing) {
  ScratchFolder folder;
  // -1 sets a missing file apart from an empty one.
  EXPECT_EQ(GetFileSize64(folder / "missing.kro"), -1);
  testing::WriteBytes(folder / "five", {1, 2, 3, 4, 5});
  EXPECT_EQ(GetFileSize64(folder / "five"), 5);
  EXPECT_EQ(GetFileSize64(folder.Path()), 0);

  // A sparse file past 4 GiB: the size must not be cut to 32 bits.
  const std::string huge = folder / "huge";
  // 5368709127 bytes; cut to 32 bits this would read as 1073741831.
  const int64_t hugeSize = (int64_t{5} << 30) + 7;
  std::FILE* file = std::fopen(huge.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  // The result is checked only after fclose, so a failure does not leave the file open.
  const bool sized = ftruncate(fileno(file), hugeSize) == 0;
  std::fclose(file);
  ASSERT_TRUE(sized);
  EXPECT_EQ(GetFileSize64(huge), hugeSize);
}

TEST(PathTextTest, FolderFileNameAndTrailingSeparator) {
  const std::string s(1, kPathSeparator);
  // The folder keeps its trailing separator, so folder and name joined give the path again.
  const struct {
    std::string path, folder, name;
  } cases[] = {
      {s + "data" + s + "pano.kro", s + "data" + s, "pano.kro"},
      {"pano.kro", "", "pano.kro"},
      {s + "data" + s, s + "data" + s, ""},
      {s + "pano.tif", s, "pano.tif"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(FileNameOf(c.path), c.name) << c.path;
  }
  // An empty folder stays empty, since a lone separator would mean the root.
  EXPECT_EQ(WithTrailingSeparator(""), "");
  EXPECT_EQ(WithTrailingSeparator("out"), "out" + s);
  EXPECT_EQ(WithTrailingSeparator("out" + s), "out" + s);
}

TEST(VelmarUtilsTest, ShownPathLeavesOutTheMiddleOfLongPathsOnly) {
  // Exactly as long as the limit, so the longest path that must come back unchanged.
  const std::string fits = "/" + std::string(kLongestShownPath - 1, 'a');
  EXPECT_EQ(ShownPath(fits), fits);
  const std::string head = "/media/archive/";
  const std::string tail = "/pano_00003_00012_00007.jpg";
  const std::string longPath = head + std::string(5000, 'x') + tail;
  const std::string shown = ShownPath(longPath);
  EXPECT_EQ(shown.size(), kLongestShownPath);
  // rfind with position 0 can match only at the start, so this checks the beginning of the text.
  EXPECT_EQ(shown.rfind(head, 0), 0u) << shown;
  EXPECT_EQ(shown.substr(shown.size() - tail.size()), tail) << shown;
  EXPECT_NE(shown.find("..."), std::string::npos) << shown;
}

}  // namespace
}  // namespace pyratile
