#pragma once
// A tiling run under test, and what every run must leave behind however it ended: the host usable
// again, and for a completed run a whole pyramid of decodable tiles of the right sizes.

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "geometry/Geometry.h"
#include "imaging/Jpeg.h"
#include "source/VelmarUtils.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/RunFixture.h"
#include "tests/support/SourceFixtures.h"
#include "tiling/TilingRun.h"
#include "viewers/Layout.h"

namespace pyratile::faults {

namespace fs = std::filesystem;
using testing::RecordingHost;
using testing::Rgba8;

using testing::Viewer;
using testing::ViewerName;

inline bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Gentle gradients in red and green place every pixel; blue is one value per source, so a tile left
// over from another source shows.
inline testing::PixelFunction Gradient(uint8_t blue) {
  return [blue](uint32_t x, uint32_t y) {
    return Rgba8{static_cast<uint8_t>(x / 8), static_cast<uint8_t>(y / 6), blue, 255};
  };
}

// JPEG shares colour between neighbouring pixels, so a tile of a few pixels that spans a whole
// gradient does not keep a constant channel.
inline constexpr uint32_t kSmallestColourTile = 16;

// Fills the file system holding path until not one more byte can be written.
inline void FillDevice(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::setvbuf(file, nullptr, _IONBF, 0);
  const std::vector<char> block(64 * 1024, 'x');
  for (const std::size_t size : {block.size(), std::size_t{4096}, std::size_t{1}}) {
    while (std::fwrite(block.data(), 1, size, file) == size) {
    }
  }
  std::fclose(file);
}

class FaultRun : public testing::RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    settings.TileSize = 128;
  }

  using RunFixture::UseKro;
  void UseKro(uint32_t width, uint32_t height, uint8_t blue = 90) { UseKro(width, height, Gradient(blue)); }

  RunResult RunIiif(IiifVersion version) {
    settings.Iiif = version;
    return Tile(FindLayout("iiif"), source, levelTable, settings, host);
  }

  bool SawStatusStartingWith(const std::string& prefix) const {
    return std::any_of(host.Statuses.begin(), host.Statuses.end(),
                       [&](const std::string& s) { return StartsWith(s, prefix); });
  }

  // Nothing claims a finished pyramid.
  void ExpectEndedUnfinished() const { EXPECT_FALSE(SawStatusStartingWith("Tiling completed")); }

  // One failure message naming what went wrong; the run ended as "Tiling failed".
  void ExpectFailedWith(const RunResult& result, const std::string& expected) const {
    EXPECT_EQ(result.Outcome, RunOutcome::Failed);
    ASSERT_EQ(host.Messages.size(), 1u);
    EXPECT_NE(host.Messages[0].find(expected), std::string::npos) << host.Messages[0];
    EXPECT_EQ(host.LastStatus(), "Tiling failed");
    ExpectEndedUnfinished();
  }

  // Every tile of every level of the layout, each decodable at the size the 2 x 2 rule gives, with
  // the source's blue, plus the layout's viewer files. Returns the number of tiles.
  int64_t ExpectCompletePyramid(Viewer viewer, uint32_t width, uint32_t height, uint8_t blue) const;
};

// A run whose output folder lies on a tmpfs of 4 MB, for tests that fill it up.
class SmallDiskRun : public FaultRun {
 protected:
  std::string disk;
  bool mounted = false;

  void SetUp() override {
    FaultRun::SetUp();
    disk = scratch / "disk";
    fs::create_directories(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "): needs root with CAP_SYS_ADMIN";
    mounted = true;
    UseOutput(disk + kPathSeparator + "out");
  }
  void TearDown() override {
    if (mounted) ::umount2(disk.c_str(), MNT_DETACH);
  }
};

// Sizes of the tiles along one side of each level, the full resolution first: a tile of the next
// level halves the two tiles above it (one at an odd edge), never below one pixel.
// Each block of two tiles halves to one, rounding up (the format's sides, ceil(length / 2^k)) or down.
inline std::vector<std::vector<uint32_t>> LevelSides(uint32_t length, uint32_t tile, int levels, Halving halving) {
  std::vector<std::vector<uint32_t>> sides(1);
  for (uint32_t at = 0; at < length; at += tile) sides[0].push_back(std::min(tile, length - at));
  for (int level = 1; level <= levels; ++level) {
    const std::vector<uint32_t>& above = sides.back();
    std::vector<uint32_t> next;
    for (std::size_t i = 0; i < above.size(); i += 2)
      next.push_back(HalvedSide(above[i] + (i + 1 < above.size() ? above[i + 1] : 0), halving));
    sides.push_back(next);
  }
  return sides;
}

inline int64_t FaultRun::ExpectCompletePyramid(Viewer viewer, uint32_t width, uint32_t height, uint8_t blue) const {
  const std::string sep(1, kPathSeparator);
  const uint32_t tile = viewer == Viewer::PanoJS || viewer == Viewer::None ? 128 : 256;
  const int levels = viewer == Viewer::None       ? 0
                     : viewer == Viewer::DeepZoom ? DeepZoomMaxLevel(width, height)
                     : viewer == Viewer::Zoomify  ? CountTiers(width, height, tile)
                                                  : CountLevels(static_cast<int32_t>(width), height, tile);
  // Deep Zoom's levels and Zoomify's tiers take the formats' sizes.
  const Halving halving = viewer == Viewer::DeepZoom || viewer == Viewer::Zoomify ? Halving::Up : Halving::Down;
  const auto columns = LevelSides(width, tile, levels, halving);
  const auto rows = LevelSides(height, tile, levels, halving);
  const std::string deepZoomRoot = out + "ClientBin" + sep + "GeneratedImages" + sep + "dzc_output_images" + sep;

  int64_t tiles = 0;
  int64_t zoomifyIndex = 0;                     // Zoomify numbers tiles from the smallest level up, 256 to a group
  for (int step = levels; step >= 0; --step) {  // step 0 is the full resolution
    for (uint32_t r = 0; r < rows[step].size(); ++r) {
      for (uint32_t c = 0; c < columns[step].size(); ++c, ++tiles, ++zoomifyIndex) {
        std::string name;
        switch (viewer) {
          case Viewer::PanoJS:
          case Viewer::None:
            name = out + "img" + sep + "pano_" + PadIndex5(step) + "_" + PadIndex5(c) + "_" + PadIndex5(r);
            break;
          case Viewer::Zoomify:
            name = out + "img" + sep + "TileGroup" + std::to_string(zoomifyIndex / 256) + sep +
                   std::to_string(levels - step) + "-" + std::to_string(c) + "-" + std::to_string(r);
            break;
          case Viewer::DeepZoom:
            name = deepZoomRoot + "img_files" + sep + std::to_string(levels - step) + sep + std::to_string(c) + "_" +
                   std::to_string(r);
            break;
        }
        SCOPED_TRACE(name);
        const RgbImage image = LoadJpeg(name + ".jpg");
        EXPECT_EQ(image.Width, columns[step][c]);
        EXPECT_EQ(image.Height, rows[step][r]);
        if (image.Width == 0 || image.Height == 0) continue;
        const uint8_t* centre = image.Row(image.Height / 2) + std::size_t{image.Width / 2} * 3;
        if (image.Width >= kSmallestColourTile && image.Height >= kSmallestColourTile) EXPECT_NEAR(centre[2], blue, 5);
        if (step == 0) {
          const Rgba8 expected = Gradient(blue)(c * tile + image.Width / 2, r * tile + image.Height / 2);
          EXPECT_NEAR(centre[0], expected.R, 4);
          EXPECT_NEAR(centre[1], expected.G, 4);
        }
      }
    }
  }

  switch (viewer) {
    case Viewer::PanoJS: {
      EXPECT_TRUE(fs::is_regular_file(out + "PanoJS.html"));
      break;
    }
    case Viewer::None:
      EXPECT_FALSE(fs::exists(out + "PanoJS.html"));
      break;
    case Viewer::Zoomify:
      EXPECT_TRUE(fs::is_regular_file(out + "img" + sep + "ImageProperties.xml"));
      break;
    case Viewer::DeepZoom:
      EXPECT_TRUE(fs::is_regular_file(deepZoomRoot + "img.xml"));
      EXPECT_TRUE(fs::is_regular_file(out + "ClientBin" + sep + "GeneratedImages" + sep + "dzc_output.xml"));
      break;
  }
  return tiles;
}

}  // namespace pyratile::faults
