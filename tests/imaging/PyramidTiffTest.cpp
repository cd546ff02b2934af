// The pyramidal TIFF made from a pyramid's JPEG tiles kept in the spool: what libtiff reads back from
// it, and that a tile it cannot take, or a stop, leaves no file at all.

#include "imaging/PyramidTiff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>

#include <lcms2.h>

#include "files/AtomicFile.h"
#include "imaging/TileCodec.h"
#include "tests/support/SourceFixtures.h"
#include "tests/support/TiffLevels.h"

namespace pyratile {
namespace {

namespace fs = std::filesystem;

// Smooth (at most one step a pixel), so that JPEG keeps it closely, and different on every level and
// towards every edge.
testing::Rgba8 LevelPixel(uint16_t level, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  return {static_cast<uint8_t>(x * 255 / std::max(width, 256u)), static_cast<uint8_t>(y * 255 / std::max(height, 256u)),
          static_cast<uint8_t>(40 + 50 * level), 255};
}

class PyramidTiffTest : public ::testing::Test {
 protected:
  testing::ScratchFolder scratch;

  std::string TileFile(uint16_t level, uint32_t column, uint32_t row) const {
    return scratch / ("t" + std::to_string(level) + "_" + std::to_string(column) + "_" + std::to_string(row) + ".jpg");
  }

  // Each level halved rounding up from width x height, cut into the pyramid's tiles as the run cuts them:
  // edge tiles as large as the level leaves them or, padded, whole-size.
  void WriteTiles(uint32_t width, uint32_t height, PyramidTiffOptions& pyramid, bool padded = false) {
    const uint32_t tile = pyramid.TileSize;
    pyramid.Width = width;
    pyramid.Height = height;
    TileEncoder encoder;
    const TileOptions options{
        .Quality = 95, .JpegChroma = pyramid.JpegChroma, .PadTo = padded ? pyramid.TileSize : uint16_t{0}};
    for (uint16_t level = 0; level <= pyramid.Levels; ++level) {
      const RgbImage picture = testing::Picture(
          width, height, [&](uint32_t x, uint32_t y) { return LevelPixel(level, x, y, width, height); });
      for (uint32_t top = 0; top < height; top += tile)
        for (uint32_t left = 0; left < width; left += tile) {
          const RgbView view(picture.Row(top) + left * 3, std::min(tile, width - left), std::min(tile, height - top),
                             std::size_t{width} * 3);
          encoder.Save(view, TileFile(level, left / tile, top / tile), options);
        }
      width = width / 2 + width % 2;
      height = height / 2 + height % 2;
    }
  }

  // Every tile file there is, put in the spool from the last level up, the last tile of each first:
  // in no order the TIFF keeps.
  void PutTiles(const PyramidTiffOptions& pyramid, PyramidTileSpool& spool) const {
    for (int level = pyramid.Levels; level >= 0; --level)
      for (uint32_t row = 64; row-- > 0;)
        for (uint32_t column = 64; column-- > 0;) {
          const std::string file = TileFile(static_cast<uint16_t>(level), column, row);
          if (fs::exists(file)) spool.Put(static_cast<uint16_t>(level), column, row, testing::ReadBytes(file), file);
        }
  }

  // The TIFF at path, written from the tiles and put there whole; false where keepGoing stopped it.
  bool Write(const PyramidTiffOptions& pyramid, const std::function<bool()>& keepGoing = {}) const {
    const std::string path = scratch / "pyramid.tif";
    PyramidTileSpool spool(pyramid, path);
    PutTiles(pyramid, spool);
    const UniqueFd tiff = WritePyramidTiff(path, path, pyramid, spool, keepGoing);
    if (!tiff.IsOpen()) return false;
    EXPECT_FALSE(PlaceFileAtomically(path, tiff.Get()));
    return true;
  }

  // Nothing but the tiles the test made: no TIFF, no temporary, no tile file of the spool's.
  void ExpectNoTiff() const {
    for (const auto& entry : fs::directory_iterator(scratch.Path()))
      EXPECT_EQ(entry.path().extension(), ".jpg") << entry.path();
  }
};

TEST_F(PyramidTiffTest, EveryLevelReadsBackWholeToItsLastPixels) {
  struct Case {
    uint32_t Width, Height;
    uint16_t Tile, Levels;
    Chroma Sampling;
    PixelDensity Density;
    bool Padded;  // the edge tiles come whole-size
  };
  const Case cases[] = {
      {1, 300, 256, 1, Chroma::Subsampled420, {}, false},
      {1, 300, 256, 1, Chroma::Subsampled420, {}, true},
      {513, 300, 256, 2, Chroma::Subsampled420, {300, 150, ResolutionUnit::Inch}, false},
      {513, 300, 256, 2, Chroma::Full444, {40, 40, ResolutionUnit::Centimetre}, true},
      {70, 33, 16, 3, Chroma::Subsampled420, {}, false},
      {70, 33, 16, 3, Chroma::Full444, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height) + " in " + std::to_string(c.Tile) +
                 (c.Padded ? ", padded" : ""));
    PyramidTiffOptions pyramid{
        .TileSize = c.Tile, .Quality = 95, .JpegChroma = c.Sampling, .Density = c.Density, .Levels = c.Levels};
    WriteTiles(c.Width, c.Height, pyramid, c.Padded);
    Write(pyramid);

    const testing::TiffLevels read = testing::ReadTiffLevels(scratch / "pyramid.tif");
    EXPECT_TRUE(read.Complaints.empty()) << read.Complaints.front();
    EXPECT_FALSE(read.BigTiff);
    ASSERT_EQ(read.Levels.size(), c.Levels + 1u);
    uint32_t width = c.Width, height = c.Height;
    for (uint16_t level = 0; level <= c.Levels; ++level) {
      SCOPED_TRACE("level " + std::to_string(level));
      const testing::TiffLevel& got = read.Levels[level];
      EXPECT_EQ(got.SubfileType, level == 0 ? 0u : uint32_t{FILETYPE_REDUCEDIMAGE});
      EXPECT_EQ(got.Width, width);
      EXPECT_EQ(got.Height, height);
      EXPECT_EQ(got.TileWidth, c.Tile);
      EXPECT_EQ(got.TileHeight, c.Tile);
      EXPECT_EQ(got.Compression, COMPRESSION_JPEG);
      EXPECT_EQ(got.Photometric, PHOTOMETRIC_YCBCR);
      EXPECT_EQ(got.SamplingX, c.Sampling == Chroma::Full444 ? 1 : 2);
      EXPECT_EQ(got.SamplingY, got.SamplingX);
      // The profile is sRGB's as LittleCMS makes it.
      cmsHPROFILE profile =
          cmsOpenProfileFromMem(got.IccProfile.data(), static_cast<cmsUInt32Number>(got.IccProfile.size()));
      ASSERT_NE(profile, nullptr);
      EXPECT_EQ(cmsGetColorSpace(profile), cmsSigRgbData);
      char description[256] = {};
      cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", description, sizeof description);
      EXPECT_NE(std::string(description).find("sRGB"), std::string::npos) << description;
      cmsCloseProfile(profile);
      if (c.Density.X > 0) {
        // A level of half the pixels over the same ground.
        EXPECT_NEAR(got.XResolution, c.Density.X * width / c.Width, 1e-3);
        EXPECT_NEAR(got.YResolution, c.Density.Y * height / c.Height, 1e-3);
        EXPECT_EQ(got.ResolutionUnit, static_cast<uint16_t>(c.Density.Unit));
      } else {
        EXPECT_EQ(got.XResolution, 0);
      }
      // Every pixel, those of the last column and row among them, as the tiles held it.
      int worst = 0;
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
          const testing::Rgba8 want = LevelPixel(level, x, y, width, height);
          const uint8_t* pixel = got.Pixels.Row(y) + x * 3;
          worst =
              std::max({worst, std::abs(pixel[0] - want.R), std::abs(pixel[1] - want.G), std::abs(pixel[2] - want.B)});
        }
      EXPECT_LE(worst, 12);
      width = width / 2 + width % 2;
      height = height / 2 + height % 2;
    }
    // Beside the TIFF, nothing but the tiles the test made.
    for (const auto& entry : fs::directory_iterator(scratch.Path()))
      if (entry.path().filename() != "pyramid.tif") EXPECT_EQ(entry.path().extension(), ".jpg") << entry.path();
  }
}

TEST_F(PyramidTiffTest, ATileItCannotTakeLeavesNoFile) {
  struct Case {
    const char* Name;
    void (*Spoil)(const std::string& tile);
    const char* Says;
  };
  const Case cases[] = {
      {"missing", [](const std::string& tile) { fs::remove(tile); }, "(level 2, column 0, row 0) of "},
      {"not a JPEG",
       [](const std::string& tile) {
         testing::WriteBytes(tile, {'G', 'I', 'F', '8'});
       },
       "is not a sequential"},
      {"cut short", [](const std::string& tile) { fs::resize_file(tile, 100); }, "is not a sequential"},
      // The size its part of the level has, but a frame TIFF readers do not take.
      {"progressive",
       [](const std::string& tile) {
         ASSERT_EQ(std::system(("convert -size 10x10 xc:gray50 -interlace JPEG 'jpeg:" + tile + "'").c_str()), 0);
       },
       "is not a sequential"},
      {"of 4:4:4",
       [](const std::string& tile) {
         JpegEncoder().Save(testing::Picture(16, 16, testing::TestPattern), tile, 90, Chroma::Full444);
       },
       "chroma"},
      {"larger than a tile",
       [](const std::string& tile) { JpegEncoder().Save(testing::Picture(32, 16, testing::TestPattern), tile, 90); },
       "is 32 x 16 pixels, larger than the TIFF's tiles"},
      {"smaller than its part of the level",
       [](const std::string& tile) { JpegEncoder().Save(testing::Picture(9, 10, testing::TestPattern), tile, 90); },
       "is 9 x 10 pixels, not 10 x 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const auto& entry : fs::directory_iterator(scratch.Path())) fs::remove_all(entry.path());
    PyramidTiffOptions pyramid{.TileSize = 16, .Levels = 2};
    WriteTiles(40, 40, pyramid);
    // The last level's tile: everything before it was written already.
    c.Spoil(TileFile(2, 0, 0));
    try {
      Write(pyramid);
      ADD_FAILURE() << "no error";
    } catch (const ImagingError& error) {
      EXPECT_NE(std::string(error.what()).find(c.Says), std::string::npos) << error.what();
    }
    ExpectNoTiff();
  }
}

// Asked before each of the 14 tiles and once more before the file is handed on: a stop at any of them
// leaves what lay at the path as it was, and nothing beside it.
TEST_F(PyramidTiffTest, AStopAnywhereLeavesTheEarlierFileWhole) {
  for (const int stopAt : {1, 8, 15, 16}) {
    SCOPED_TRACE(stopAt);
    for (const auto& entry : fs::directory_iterator(scratch.Path())) fs::remove_all(entry.path());
    PyramidTiffOptions pyramid{.TileSize = 16, .Levels = 2};
    WriteTiles(40, 40, pyramid);
    const std::string path = scratch / "pyramid.tif";
    testing::WriteBytes(path, {'o', 'l', 'd'});
    int asked = 0;
    const bool written = Write(pyramid, [&asked, stopAt] { return ++asked != stopAt; });
    EXPECT_EQ(asked, std::min(stopAt, 15));
    EXPECT_EQ(written, stopAt > 15);
    if (written) {
      EXPECT_EQ(testing::ReadTiffLevels(path).Levels.size(), 3u);
    } else {
      EXPECT_EQ(testing::ReadBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
    for (const auto& entry : fs::directory_iterator(scratch.Path()))
      if (entry.path() != path) EXPECT_EQ(entry.path().extension(), ".jpg") << entry.path();
  }
}

// Tiles put on several threads at once, each place twice (the second replacing the first), make the
// same file as the tiles put once each on one thread: each tile's stream is the one last put there.
TEST_F(PyramidTiffTest, TilesPutOnSeveralThreadsAndAgainGoInOnceEach) {
  PyramidTiffOptions pyramid{.TileSize = 16, .Quality = 95, .Levels = 3};
  WriteTiles(70, 33, pyramid);
  ASSERT_TRUE(Write(pyramid));
  const std::vector<uint8_t> once = testing::ReadBytes(scratch / "pyramid.tif");

  const std::string path = scratch / "again.tif";
  PyramidTileSpool spool(pyramid, path);
  // A stand-in first at every place: a grey tile of the right size, the same chroma.
  const std::vector<uint8_t> grey = [] {
    JpegEncoder encoder;
    encoder.Encode(testing::Picture(16, 16,
                                    [](uint32_t, uint32_t) {
                                      return testing::Rgba8{128, 128, 128, 255};
                                    }),
                   "grey", 90);
    return std::vector<uint8_t>(encoder.Saved().begin(), encoder.Saved().end());
  }();
  std::vector<std::thread> threads;
  for (uint16_t level = 0; level <= pyramid.Levels; ++level)
    threads.emplace_back([&, level] {
      for (uint32_t row = 0; row < 4; ++row)
        for (uint32_t column = 0; column < 5; ++column)
          if (fs::exists(TileFile(level, column, row))) spool.Put(level, column, row, grey, "grey");
      for (uint32_t row = 0; row < 4; ++row)
        for (uint32_t column = 0; column < 5; ++column)
          if (const std::string file = TileFile(level, column, row); fs::exists(file))
            spool.Put(level, column, row, testing::ReadBytes(file), file);
    });
  for (std::thread& thread : threads) thread.join();
  const UniqueFd tiff = WritePyramidTiff(path, path, pyramid, spool);
  ASSERT_TRUE(tiff.IsOpen());
  ASSERT_FALSE(PlaceFileAtomically(path, tiff.Get()));
  EXPECT_TRUE(testing::ReadBytes(path) == once);
}

TEST_F(PyramidTiffTest, RefusesATileOutsideThePyramid) {
  PyramidTiffOptions pyramid{.TileSize = 16, .Levels = 2};
  WriteTiles(40, 40, pyramid);
  PyramidTileSpool spool(pyramid, scratch / "pyramid.tif");
  const std::vector<uint8_t> tile = testing::ReadBytes(TileFile(0, 0, 0));
  // Three tiles across and down, then two, then one.
  for (const auto& [level, column, row] : {std::tuple{0, 3, 0}, {0, 0, 3}, {1, 2, 0}, {2, 0, 1}, {3, 0, 0}}) {
    SCOPED_TRACE(std::to_string(level) + "/" + std::to_string(column) + "/" + std::to_string(row));
    EXPECT_THROW(spool.Put(static_cast<uint16_t>(level), static_cast<uint32_t>(column), static_cast<uint32_t>(row),
                           tile, "outside"),
                 ImagingError);
  }
}

TEST(PyramidTiffSize, BigTiffOnceTheFileMayPassFourGigabytes) {
  // Tile bytes alone, and tile bytes with every edge tile grown to a whole tile.
  EXPECT_FALSE(NeedsBigTiff(3'000'000'000, 100'000, 0, 256));
  EXPECT_TRUE(NeedsBigTiff(4'294'000'000, 100'000, 0, 256));
  EXPECT_FALSE(NeedsBigTiff(4'000'000'000, 1000, 10, 256));
  EXPECT_TRUE(NeedsBigTiff(4'000'000'000, 1000, 2000, 256));
}

}  // namespace
}  // namespace pyratile
