// --viewer ptiff run by the built pyratile-cli: one TIFF that libtiff's tools and vips read without a
// word, its levels from the pixels, its source's resolution kept, and nothing else left in the folder
// however the run ends.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/CliFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TiffLevels.h"

namespace pyratile {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::NamesIn;
using testing::ReadText;
using testing::Shell;

const std::vector<std::string> kOptions = {"--viewer", "ptiff", "-t", "256", "-q", "90", "-f", "lanczos"};

class PyramidTiffCliTest : public testing::CliFixture {
 protected:
  std::string Tile(const std::string& source, std::vector<std::string> more = {},
                   const std::string& levels = "pixels") {
    std::vector<std::string> args = kOptions;
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"--levels", levels});
    args.insert(args.end(), {"-o", scratch / "out", source});
    const CliRun run = Cli(args);
    EXPECT_EQ(run.Exit, 0) << run.Err;
    return scratch / "out/pano.tif";
  }
};

// From the pixels the tiles come whole-size; from the tiles the TIFF pads its edge tiles itself.
TEST_F(PyramidTiffCliTest, AwkwardSizesReadBackWithoutAWordAndDownToOneTile) {
  struct Case {
    uint32_t Width, Height;
    std::size_t Levels;  // the full resolution and every halving, rounding up, until one tile holds it
  };
  for (const auto& [c, levels] : {std::pair{Case{1, 300, 2}, "pixels"},
                                  {Case{513, 300, 3}, "pixels"},
                                  {Case{4097, 2049, 6}, "pixels"},
                                  {Case{513, 300, 3}, "tiles"},
                                  {Case{4097, 2049, 6}, "tiles"}}) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height) + ", levels from the " + levels);
    fs::remove_all(scratch / "out");
    const std::string source = scratch / "pano.kro";
    testing::WriteKro(source, c.Width, c.Height, 8, [](uint32_t x, uint32_t y) {
      return testing::Rgba8{uint8_t(x / 17), uint8_t(y / 9), 90, 255};
    });
    const std::string tiff = Tile(source, {}, levels);
    EXPECT_EQ(NamesIn(scratch / "out"), std::vector<std::string>{"pano.tif"});

    const testing::TiffLevels read = testing::ReadTiffLevels(tiff);
    EXPECT_TRUE(read.Complaints.empty()) << read.Complaints.front();
    ASSERT_EQ(read.Levels.size(), c.Levels);
    uint32_t width = c.Width, height = c.Height;
    for (const testing::TiffLevel& level : read.Levels) {
      EXPECT_EQ(level.Width, width);
      EXPECT_EQ(level.Height, height);
      width = width / 2 + width % 2;
      height = height / 2 + height % 2;
    }
    EXPECT_LE(std::max(read.Levels.back().Width, read.Levels.back().Height), 256u);
    // The full resolution to its last pixel.
    const RgbImage& full = read.Levels.front().Pixels;
    for (const auto& [x, y] : {std::pair{0u, 0u}, {c.Width - 1, 0u}, {0u, c.Height - 1}, {c.Width - 1, c.Height - 1}}) {
      const uint8_t* pixel = full.Row(y) + x * 3;
      EXPECT_NEAR(pixel[0], x / 17, 6) << x << "," << y;
      EXPECT_NEAR(pixel[1], y / 9, 6) << x << "," << y;
      EXPECT_NEAR(pixel[2], 90, 6) << x << "," << y;
    }

    for (const std::string& command : {"tiffinfo " + tiff, "tiffdump " + tiff}) {
      const auto [ran, said] = Shell(command);
      EXPECT_TRUE(ran) << command << said;
      EXPECT_EQ(said.find("arning"), std::string::npos) << command << said;
      EXPECT_EQ(said.find("rror"), std::string::npos) << command << said;
    }
    // vips decodes every level whole and says nothing.
    for (std::size_t page = 0; page < c.Levels; ++page) {
      const std::string command = "vips avg '" + tiff + "[page=" + std::to_string(page) + "]'";
      const auto [ran, said] = Shell(command);
      EXPECT_TRUE(ran) << command << said;
      EXPECT_EQ(said.find_first_not_of("0123456789.\n"), std::string::npos) << command << said;
    }
  }
}

TEST_F(PyramidTiffCliTest, KeepsTheChromaAskedForAndTheSourcesResolution) {
  const std::string source = scratch / "pano.tiff";
  ASSERT_TRUE(
      Shell("convert -size 600x300 gradient:gray20-gray80 -depth 8 -units PixelsPerInch -density 300 " + source).first);
  const testing::TiffLevels read = testing::ReadTiffLevels(Tile(source, {"--chroma", "444"}));
  ASSERT_EQ(read.Levels.size(), 3u);
  EXPECT_EQ(read.Levels[0].SamplingX, 1);
  EXPECT_EQ(read.Levels[0].XResolution, 300);
  EXPECT_EQ(read.Levels[0].YResolution, 300);
  EXPECT_EQ(read.Levels[0].ResolutionUnit, RESUNIT_INCH);
  EXPECT_NEAR(read.Levels[1].XResolution, 150, 0.01);
}

TEST_F(PyramidTiffCliTest, ZipHoldsTheTiffAndTheFolderNothingElse) {
  const std::string source = scratch / "pano.kro";
  testing::WriteKro(source, 700, 400, 8, testing::TestPattern);
  Tile(source, {"--zip"});
  EXPECT_EQ(NamesIn(scratch / "out"), std::vector<std::string>{"pano.zip"});
  EXPECT_EQ(Shell("unzip -Z1 '" + scratch / "out/pano.zip" + "'").second, "pano.tif\n");
}

// Its report counts the TIFF's bytes and levels and names it where a page would be, its completion
// record says so, and --skip-done passes over it the next time, but not once the TIFF is gone.
TEST_F(PyramidTiffCliTest, ReportsAndRecordsTheTiff) {
  const std::string source = scratch / "pano.kro";
  testing::WriteKro(source, 700, 400, 8, testing::TestPattern);
  const std::vector<std::string> json = {"--json", "--skip-done"};
  const std::string tiff = Tile(source, json, "tiles");
  const std::string report = ReadText(scratch / "stdout");
  EXPECT_NE(report.find("\"status\": \"completed\", \"layout\": \"ptiff\""), std::string::npos) << report;
  EXPECT_NE(report.find("\"levels\": 3, \"tiles\": 9, \"bytes\": " + std::to_string(fs::file_size(tiff)) + ","),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\"page\": \"" + tiff + "\""), std::string::npos) << report;
  EXPECT_EQ(NamesIn(scratch / "out"), (std::vector<std::string>{".pyratile-done.json", "pano.tif"}));

  Tile(source, json, "tiles");
  EXPECT_NE(ReadText(scratch / "stdout").find("\"status\": \"skipped\""), std::string::npos);
  fs::remove(tiff);
  Tile(source, json, "tiles");
  EXPECT_NE(ReadText(scratch / "stdout").find("\"status\": \"completed\""), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(tiff));
  // Without --json the last line names the TIFF, as it names a viewer's page.
  Tile(source, {}, "tiles");
  EXPECT_EQ(testing::LastLine(ReadText(scratch / "stdout")), tiff);
}

// No tile is a file on the disk: a link planted where a working folder of tiles would be is never
// followed nor touched, and a link where the TIFF goes is replaced, not written through.
TEST_F(PyramidTiffCliTest, LinksPlantedWhereItWritesLeadNowhere) {
  const std::string source = scratch / "pano.kro";
  testing::WriteKro(source, 300, 200, 8, testing::TestPattern);
  fs::create_directories(scratch / "elsewhere");
  testing::WriteBytes(scratch / "elsewhere/keep.txt", {'k'});
  fs::create_directories(scratch / "out");
  fs::create_directory_symlink(scratch / "elsewhere", scratch / "out/.pano.tif.tiles");
  fs::create_symlink(scratch / "elsewhere/keep.txt", scratch / "out/pano.tif");
  std::vector<std::string> args = kOptions;
  args.insert(args.end(), {"--levels", "pixels", "-o", scratch / "out", source});
  for (const char* levels : {"pixels", "tiles"}) {
    SCOPED_TRACE(levels);
    args[args.size() - 4] = levels;
    const CliRun run = Cli(args);
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(NamesIn(scratch / "elsewhere"), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(testing::ReadBytes(scratch / "elsewhere/keep.txt"), std::vector<uint8_t>{'k'});
    EXPECT_TRUE(fs::is_symlink(scratch / "out/.pano.tif.tiles"));
    EXPECT_FALSE(fs::is_symlink(scratch / "out/pano.tif"));
    EXPECT_EQ(testing::ReadTiffLevels(scratch / "out/pano.tif").Levels.size(), 2u);
  }
}

TEST_F(PyramidTiffCliTest, RefusesToWriteOverItsSourceAndLeavesNothingWhenStopped) {
  // pano.tif beside itself would be its own pyramid.
  const std::string own = scratch / "pano.tif";
  ASSERT_TRUE(Shell("convert -size 64x64 xc:gray50 -depth 8 " + own).first);
  std::vector<std::string> args = kOptions;
  args.insert(args.end(), {"--levels", "pixels", own});
  const CliRun refused = Cli(args);
  EXPECT_EQ(refused.Exit, 1);
  EXPECT_NE(refused.Err.find("its own source"), std::string::npos) << refused.Err;
  EXPECT_EQ(NamesIn(scratch.Path()).size(), 3u);  // the source and the run's stdout and stderr

  const std::string source = scratch / "pano.kro";
  testing::WriteKro(source, 2000, 30000, 8, testing::TestPattern);
  args = kOptions;
  args.insert(args.end(), {"--levels", "pixels", "-o", scratch / "out", source});
  const pid_t pid = Start(args);
  ASSERT_TRUE(testing::WaitForText(scratch / "stdout", "Exporting row"));
  kill(pid, SIGINT);
  const CliRun stopped = Finish(pid);
  EXPECT_EQ(stopped.Exit, 130) << stopped.Err;
  EXPECT_EQ(NamesIn(scratch / "out"), std::vector<std::string>{});
}

}  // namespace
}  // namespace pyratile
