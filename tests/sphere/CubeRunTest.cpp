// Runs of a sphere into each cube layout: the faces streamed from the rows through the scratch file
// (the ring of rows far shorter than a side face's band of tile rows spans), against the same faces sampled from the
// whole picture at once and against Hugin's nona; the refusals, which write nothing; a stopped run.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "files/TextFile.h"
#include "imaging/TileCodec.h"
#include "sphere/SphereSampler.h"
#include "tests/sphere/SphereFixtures.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FormatFixtures.h"
#include "tests/support/RunFixture.h"
#include "tests/support/SourceFixtures.h"
#include "tiling/TilingRun.h"

namespace pyratile {
namespace {

namespace fs = std::filesystem;
using test::pi;

// Stripes across yaw and pitch, which show any row or column of the wrong place.
test::Rgb Stripes(double yaw, double pitch) {
  // Keeps every level between 38 and 218 (128 - 90 to 128 + 90), so the cast to a byte can't wrap
  // for a sine or cosine.
  auto level = [](double v) { return static_cast<uint8_t>(std::lround(128 + 90 * v)); };
  return {level(std::sin(yaw * 9)), level(std::cos(pitch * 11)), level(std::sin(yaw * 5 + pitch * 7))};
}

// Paints one sphere and uses it twice: as the source a run tiles, and as the picture the tests
// sample or remap for comparison. Tests change the settings after SetUp and then call RunCube,
// which reads the members as they stand at that moment.
class CubeRunTest : public testing::RunFixture {
 protected:
  // Twice as wide as high, which a picture must be to pass as a whole sphere when no angles are
  // given.
  static constexpr uint32_t kWidth = 1024, kHeight = 512;

  // Also called by hand for each refusal case, so it has to bring back a valid set-up however
  // often it runs. The picture is painted before UseKro because the pixel callback reads its rows.
  void SetUp() override {
    RunFixture::SetUp();
    picture_ = test::PaintSphere(kWidth, kHeight, Stripes);
    UseKro(kWidth, kHeight, [this](uint32_t x, uint32_t y) {
      const uint8_t* p = picture_.Row(y) + std::size_t{x} * 3;
      return testing::Rgba8{p[0], p[1], p[2], 255};
    });
    settings.Projection.Choice = ProjectionChoice::Equirectangular;
    // The same filter the reference sampler is built with; another one here would show up as
    // differences in the faces.
    settings.Filter = ResizeFilter::Bilinear;
    // Quality 100 and full chroma keep the JPEG loss small enough for the tight limits the tests
    // compare samples with.
    settings.Quality = 100;
    settings.JpegChroma = Chroma::Full444;
    settings.Levels = LevelSource::Pixels;
    settings.Threads = 3;
  }

  RunResult RunCube(const char* layout) { return Tile(FindLayout(layout), source, levelTable, settings, host); }

  // A JPEG all of 40, 120, 200 whose XMP places it as a part of a sphere; fields are its GPano attributes.
  void UsePartOfASphere(const char* name, uint32_t width, uint32_t height, const std::string& fields) {
    UseSource(name);
    testing::WriteJpeg(settings.SourcePath, {.Width = width, .Height = height}, [](uint32_t, uint32_t) {
      return testing::Rgba8{40, 120, 200, 255};
    });
    // The plain JPEG is read back and written again with the XMP segment. The probe has to come
    // after this second write, or it would see a file without the sphere's fields.
    testing::WriteBytes(settings.SourcePath,
                        test::JpegWithXmp(testing::ReadBytes(settings.SourcePath), test::PhotoSpherePacket(fields)));
    source.ProbeJpeg(host);
  }

  // The full resolution's face from its tiles.
  RgbImage FaceFromTiles(uint32_t side, uint32_t tile, const std::function<std::string(uint32_t, uint32_t)>& name) {
    RgbImage face = MakeCanvas(side, side);
    TileDecoder decoder;
    // Counts a partial last row and column too: a side of 320 with tiles of 256 gives indices 0
    // and 1, since 1 * 256 < 320 but 2 * 256 is not.
    for (uint32_t row = 0; row * tile < side; ++row)
      for (uint32_t column = 0; column * tile < side; ++column) {
        const ImageSize size = decoder.Open(name(column, row), TileFormat::Jpeg);
        // The last column is narrower: for a side of 320, column 1 must be min(256, 320 - 256) =
        // 64 pixels wide.
        EXPECT_EQ(size.Width, std::min(tile, side - column * tile));
        // The buffer takes its size from the opened file, not from the expected size, so a tile of
        // the wrong width is reported by the check above and still decodes into a buffer that fits
        // it.
        RgbImage pixels{size.Width, size.Height, std::vector<uint8_t>(std::size_t{size.Width} * size.Height * 3)};
        decoder.DecodeInto(pixels, 0, 0);
        CopyRect(pixels, face, column * tile, row * tile);
      }
    return face;
  }

  // A member rather than a local because the pixel callbacks reach it through this. A test that
  // repaints it must call UseKro again.
  RgbImage picture_;
};

// Compares each sample of each face with SphereSampler working on the whole picture. A difference
// therefore points at how the rows were streamed, stored or cut into tiles, rather than at the
// projection's formulas.
TEST_F(CubeRunTest, EveryLayoutsFacesAreTheSphereSampledWhole) {
  struct Case {
    const char* Layout;
    // Edge of the full resolution's face in pixels. Pannellum's 320 is 1024 / pi = 325.9 taken
    // down to a multiple of 8.
    uint32_t Side;
    // Takes the column before the row, while the file names below put the row first; swapping them
    // would only show on faces of more than one tile.
    std::function<std::string(const std::string& out, char face, uint32_t column, uint32_t row)> Name;
    std::vector<std::string> Files;
  };
  const Case cases[] = {
      {"pannellum",
       320,
       [](const std::string& out, char face, uint32_t column, uint32_t row) {
         // Level 2 is the full resolution: 320 pixels don't fit one tile of 256, so level 1 holds
         // the face halved to 160.
         return out + "pano/2/" + face + std::to_string(row) + "_" + std::to_string(column) + ".jpg";
       },
       {"config.json", "Pannellum.html", "pano/1/f0_0.jpg", "pano/fallback/u.jpg", "js/pannellum.js"}},
      {"marzipano",
       256,
       [](const std::string& out, char face, uint32_t column, uint32_t row) {
         // Face and row are folders here and only the column is a file. A side of 256 is a single
         // tile, so row and column are both 0.
         return out + "pano/tiles/1/" + face + "/" + std::to_string(row) + "/" + std::to_string(column) + ".jpg";
       },
       {"Marzipano.html", "pano/preview.jpg", "js/marzipano.js"}},
      {"photosphere",
       256,
       [](const std::string& out, char face, uint32_t column, uint32_t row) {
         return out + "pano/tiles/0/" + face + std::to_string(row) + "_" + std::to_string(column) + ".jpg";
       },
       {"PhotoSphere.html", "js/psv/core/index.module.js"}},
  };
  for (const Case& c : cases) {
    // A folder for each layout, so the file checks and the search for scratch files see this run's
    // output alone.
    UseOutput(scratch / (std::string("out-") + c.Layout));
    const RunResult result = RunCube(c.Layout);
    // Stops the test at once, because the comparison below would otherwise try to open tiles that
    // were not written.
    ASSERT_EQ(result.Outcome, RunOutcome::Completed) << c.Layout << ": " << ::testing::PrintToString(host.Messages);
    EXPECT_FALSE(result.ViewerFilesFailed) << c.Layout;
    for (const std::string& file : c.Files) EXPECT_TRUE(fs::exists(out + file)) << c.Layout << " " << file;
    const SphereSampler sampler(WholeSphere(kWidth, kHeight), ResizeFilter::Bilinear, c.Side, settings.Backdrop);
    // Rows of 3072 bytes with all 512 of them held from row 0, so the sampler finds any row it
    // asks for, unlike a run that holds only some at a time.
    const HeldRows whole{picture_.Pixels.data(), std::size_t{kWidth} * 3, kHeight, 0, kHeight};
    for (CubeFace face : kCubeFaces) {
      const RgbImage got = FaceFromTiles(
          c.Side, 256, [&](uint32_t column, uint32_t row) { return c.Name(out, FaceLetter(face), column, row); });
      // One worst difference is kept for the face and checked once. A misplaced face then gives
      // one message instead of up to 320 * 320 * 3 = 307200.
      int largest = 0;
      std::vector<uint8_t> expected(std::size_t{c.Side} * 3);
      for (uint32_t y = 0; y < c.Side; ++y) {
        // Overwrites the whole of expected, which is why one row's buffer serves for the entire
        // face.
        sampler.SampleRow(face, y, 0, c.Side, whole, expected.data());
        for (std::size_t i = 0; i < expected.size(); ++i)
          largest = std::max(largest, std::abs(got.Row(y)[i] - expected[i]));
      }
      // JPEG at quality 100 without subsampling changes a sample by a few levels at most.
      EXPECT_LE(largest, 6) << c.Layout << " face " << FaceLetter(face);
    }
    // No scratch file is left beside the tiles.
    for (const auto& entry : fs::recursive_directory_iterator(out))
      EXPECT_EQ(entry.path().filename().string().find(".pyratile-faces"), std::string::npos) << entry.path();
  }
}

// Each case starts from a set-up that would succeed and spoils one thing, so the single message
// expected can only come from that change.
TEST_F(CubeRunTest, NoSphereOrBadProjectionDataIsRefusedAndNothingIsWritten) {
  struct Case {
    const char* Name;
    std::function<void()> Arrange;
    const char* Says;
  };
  const Case cases[] = {
      {"a flat source", [this] { settings.Projection = {}; }, "shows spherical panoramas"},
      {"a sphere that is not 2:1",
       [this] { UseKro(900, 600, [](uint32_t, uint32_t) {
                  return testing::Rgba8{1, 2, 3, 255};
                }); },
       "twice as wide as high"},
      {"angles that do not fit",
       [this] {
         // On 1024 x 512 pixels, 90 by 90 degrees means 11.4 pixels a degree across but 5.7 down.
         settings.Projection = {ProjectionChoice::Equirectangular, 90, 90};
       },
       "would not be square"},
      {"tiles of 128 pixels", [this] { settings.TileSize = 128; }, "256 to 1024 pixels"},
  };
  for (const Case& c : cases) {
    // The order matters: the reset drops the previous case's changes, SetUp fills in the valid
    // settings, the output folder is set, and Arrange comes last so that nothing overwrites what
    // it spoils.
    settings = {};
    SetUp();
    UseOutput(scratch / "refused");
    c.Arrange();
    const RunResult result = RunCube("pannellum");
    EXPECT_EQ(result.Outcome, RunOutcome::Failed) << c.Name;
    // An assertion, since the next line reads the first message.
    ASSERT_EQ(host.Messages.size(), 1u) << c.Name;
    EXPECT_NE(host.Messages[0].find(c.Says), std::string::npos) << host.Messages[0];
    EXPECT_TRUE(fs::is_empty(out)) << c.Name;
    // The next case expects exactly one message, so this one's must not be counted again.
    host.Messages.clear();
  }
  // A flat layout takes the sphere as a flat picture.
  UseOutput(scratch / "flat");
  // The settings still hold the last case's tiles of 128 pixels, which the cube layout refused and
  // this one accepts.
  EXPECT_EQ(Tile(FindLayout("panojs"), source, levelTable, settings, host).Outcome, RunOutcome::Completed);
}

TEST_F(CubeRunTest, APartOfASphereItsXmpPlacesIsPublishedWithTheViewersLimits) {
  // 180 x 60 degrees of a 2048-pixel sphere, from yaw -90 and 20 degrees above the horizon.
  UsePartOfASphere("part.jpg", 1024, 341,
                   R"(GPano:ProjectionType="equirectangular" GPano:FullPanoWidthPixels="2048" )"
                   R"(GPano:FullPanoHeightPixels="1024" GPano:CroppedAreaLeftPixels="512" )"
                   R"(GPano:CroppedAreaTopPixels="171")");
  ASSERT_TRUE(source.Info.Valid);
  settings.Projection = {};  // as the source says
  // Black is far from the picture's 40, 120, 200, so the tile checks below can tell background
  // from picture.
  settings.Backdrop = {.Red = 0, .Green = 0, .Blue = 0};
  ASSERT_EQ(RunCube("pannellum").Outcome, RunOutcome::Completed) << ::testing::PrintToString(host.Messages);
  const std::string config = ReadWholeFile(out + "config.json");
  // The limits follow from the fields: left 512 / 2048 * 360 - 180 = -90, right 1536 / 2048 * 360
  // - 180 = 90, top 90 - 171 / 1024 * 180 = 59.94140625, and bottom row 171 + 341 = 512, the
  // horizon. The cube is 2048 / pi = 651.9 taken down to a multiple of 8.
  for (const char* limit : {"\"minYaw\": -90,", "\"maxYaw\": 90,", "\"maxPitch\": 59.94140625,", "\"minPitch\": 0,",
                            "\"cubeResolution\": 648", "\"backgroundColor\": [0, 0, 0]"})
    EXPECT_NE(config.find(limit), std::string::npos) << limit << " in " << config;
  // Ahead the picture, behind the background.
  TileDecoder decoder;
  RgbImage tile{1, 1, {0, 0, 0}};
  // With tiles of 256 on a face of 648, f0_1 looks between about 12 and 45 degrees up, wholly
  // inside the picture. b1_1 looks around yaw 180, outside the -90 to 90 that the picture covers.
  for (const auto& [name, colour] : {std::pair{"part/3/f0_1.jpg", std::array<int, 3>{40, 120, 200}},
                                     {"part/3/b1_1.jpg", std::array<int, 3>{0, 0, 0}}}) {
    ASSERT_TRUE(fs::exists(out + name)) << name;
    const ImageSize size = decoder.Open(out + name, TileFormat::Jpeg);
    tile = RgbImage{size.Width, size.Height, std::vector<uint8_t>(std::size_t{size.Width} * size.Height * 3)};
    decoder.DecodeInto(tile, 0, 0);
    // The middle pixel is far from the tile's edges; the tolerance of 4 below leaves room for JPEG
    // rounding.
    const uint8_t* middle = tile.Row(size.Height / 2) + std::size_t{size.Width / 2} * 3;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(middle[c], colour[c], 4) << name;
  }
}

TEST_F(CubeRunTest, PannellumsLevelsAreItsCubeResolutionHalvedExactly) {
  // The viewer places level k's tiles on cubeResolution / 2^(maxLevel - k) pixels; a face of 2552 (8018 / pi
  // to a multiple of 8) would halve to 159.5 at its fourth level. A small part of that sphere will do.
  UsePartOfASphere("wide.jpg", 400, 200,
                   R"(GPano:ProjectionType="equirectangular" GPano:FullPanoWidthPixels="8018" )"
                   R"(GPano:FullPanoHeightPixels="4009" GPano:CroppedAreaLeftPixels="3809" )"
                   R"(GPano:CroppedAreaTopPixels="1904")");
  ASSERT_TRUE(source.Info.Valid);
  settings.Projection = {};
  // Fixed here because the number of levels depends on it: a face near 2552 halves to about 1276,
  // 638, 319 and 159, the first to fit one tile, which makes five levels.
  settings.TileSize = 256;
  ASSERT_EQ(RunCube("pannellum").Outcome, RunOutcome::Completed) << ::testing::PrintToString(host.Messages);
  const std::string config = ReadWholeFile(out + "config.json");
  const auto field = [&config](const std::string& name) {
    const std::size_t at = config.find("\"" + name + "\": ");
    // The 4 skips the two quotes, the colon and the space; stoul then stops at the first character
    // that is no digit. A missing field gives 0.
    return at == std::string::npos ? 0u : static_cast<uint32_t>(std::stoul(config.substr(at + name.size() + 4)));
  };
  const uint32_t cube = field("cubeResolution"), maxLevel = field("maxLevel"), tile = field("tileResolution");
  // Both are assertions because the loop divides by tile and takes its shift counts from maxLevel.
  ASSERT_EQ(tile, 256u) << config;
  ASSERT_EQ(maxLevel, 5u) << config;
  // Making the face divisible may shrink it but must not enlarge it past the 2552 that the
  // sphere's width gives.
  EXPECT_LE(cube, 2552u);
  TileDecoder decoder;
  for (uint32_t level = 1; level <= maxLevel; ++level) {
    const uint32_t halvings = maxLevel - level;
    // Level 1 is halved four times, so the cube must be a multiple of 16: 2544 = 16 * 159 passes,
    // 2552 leaves 8.
    EXPECT_EQ(cube % (1u << halvings), 0u) << "level " << level << " of " << cube;
    // Subtracting 1 keeps an exact fit from counting an extra tile: a side of 512 gives last = 1,
    // not 2. A side of 318 also gives 1, with 62 pixels left for that tile.
    const uint32_t side = cube >> halvings, last = (side - 1) / tile;
    for (const char* face : {"f", "u"}) {
      const std::string name = out + "wide/" + std::to_string(level) + "/" + face + std::to_string(last) + "_" +
                               std::to_string(last) + ".jpg";
      // The corner tile must exist although the small picture doesn't reach it: faces are written
      // in full, background included.
      ASSERT_TRUE(fs::exists(name)) << name;
      const ImageSize size = decoder.Open(name, TileFormat::Jpeg);
      EXPECT_EQ(size.Width, side - last * tile) << name;
      EXPECT_EQ(size.Height, side - last * tile) << name;
      // A level cut from a larger face than the viewer computes would have a tile in this next
      // column.
      EXPECT_FALSE(
          fs::exists(out + "wide/" + std::to_string(level) + "/" + face + "0_" + std::to_string(last + 1) + ".jpg"));
    }
  }
}

TEST_F(CubeRunTest, StopEndsTheRunAbortedAndLeavesNoScratchFile) {
  // Raised on the third turn rather than before the call, so that the stop meets a run already
  // under way.
  host.OnTurn = [](testing::RecordingHost& h) {
    if (h.Turns == 3) h.Stop = true;
  };
  const RunResult result = RunCube("marzipano");
  EXPECT_EQ(result.Outcome, RunOutcome::Aborted);
  for (const auto& entry : fs::recursive_directory_iterator(out))
    EXPECT_EQ(entry.path().filename().string().find(".pyratile-faces"), std::string::npos) << entry.path();
  // The page must be missing after a stop, or it would open on an incomplete set of tiles.
  EXPECT_FALSE(fs::exists(out + "Marzipano.html"));
}

// Hugin's nona remaps the same sphere onto the six faces on its own, posed as Pannellum's generate.py poses
// them: the faces must agree with it, which the sampler's own formulas cannot show.
TEST_F(CubeRunTest, PannellumsFacesAgreeWithHuginsRemappingOfTheSameSphere) {
  constexpr uint32_t kSide = 320;  // Pannellum's face for a 1024-pixel sphere
  // Fails rather than skips when the tool is missing, so the comparison can't drop out unnoticed.
  ASSERT_TRUE(testing::Shell("command -v nona").first) << "nona (Debian hugin-tools) is missing";
  // Smooth at the poles, so that nona's point samples and the sampler's widened kernel see the same colour.
  picture_ = test::PaintSphere(kWidth, kHeight, test::SmoothColour);
  // The source made in SetUp shows the stripes, so it has to be made again from the repainted
  // picture.
  UseKro(kWidth, kHeight, [this](uint32_t x, uint32_t y) {
    const uint8_t* p = picture_.Row(y) + std::size_t{x} * 3;
    return testing::Rgba8{p[0], p[1], p[2], 255};
  });
  const std::string sphere = scratch / "sphere.tif";
  ASSERT_TRUE(testing::WriteTiff(sphere, {.Width = kWidth, .Height = kHeight}, [this](uint32_t x, uint32_t y) {
    const uint8_t* p = picture_.Row(y) + std::size_t{x} * 3;
    return testing::Rgba8{p[0], p[1], p[2], 255};
  }));
  ASSERT_EQ(RunCube("pannellum").Outcome, RunOutcome::Completed) << ::testing::PrintToString(host.Messages);

  // One image line per face, the sphere turned so that the face looks straight ahead.
  const std::pair<char, const char*> poses[] = {{'f', "p0 y0"},  {'b', "p0 y180"}, {'u', "p-90 y0"},
                                                {'d', "p90 y0"}, {'l', "p0 y90"},  {'r', "p0 y-90"}};
  // f0 with v90 on a square asks for a flat projection 90 degrees wide, which is exactly one cube
  // face. TIFF_m writes each input image to a file of its own instead of blending them.
  std::vector<std::string> pto = {
      "p E0 R0 f0 w" + std::to_string(kSide) + " h" + std::to_string(kSide) + " n\"TIFF_m\" u0 v90", "m g1 i0"};
  // f4 with v360 declares the input as the whole equirectangular sphere. The pose turns the
  // picture, not the camera: y90 brings what lay at yaw -90 to the centre, hence the left face.
  for (const auto& [letter, pose] : poses)
    pto.push_back("i a0 b0 c0 d0 e0 f4 w" + std::to_string(kWidth) + " h" + std::to_string(kHeight) + " n\"" + sphere +
                  "\" r0 v360 " + pose);
  WriteTextFile(scratch / "cube.pto", pto);
  const auto [remapped, output] = testing::Shell("nona -o '" + scratch / "nona" + "' '" + scratch / "cube.pto" + "'");
  ASSERT_TRUE(remapped) << output;

  for (std::size_t i = 0; i < std::size(poses); ++i) {
    const char letter = poses[i].first;
    const std::string raw = scratch / (std::string(1, letter) + ".rgb");
    // nona numbers its files by image line, so index i links a file to its pose; six faces need
    // one digit. The conversion drops alpha and leaves bare 8-bit RGB without a header, laid out
    // like RgbImage's pixels.
    const auto [converted, why] = testing::Shell("convert '" + scratch / ("nona000" + std::to_string(i) + ".tif") +
                                                 "' -alpha off -depth 8 'rgb:" + raw + "'");
    ASSERT_TRUE(converted) << why;
    std::ifstream file(raw, std::ios::binary);
    const std::vector<uint8_t> theirs{std::istreambuf_iterator<char>(file), {}};
    // Must be 320 * 320 * 3 = 307200 bytes, since the loop below uses this size to index our face
    // as well.
    ASSERT_EQ(theirs.size(), std::size_t{kSide} * kSide * 3) << letter;
    const RgbImage ours = FaceFromTiles(kSide, 256, [&](uint32_t column, uint32_t row) {
      return out + "pano/2/" + letter + std::to_string(row) + "_" + std::to_string(column) + ".jpg";
    });
    double squares = 0;
    for (std::size_t k = 0; k < theirs.size(); ++k) {
      const double d = static_cast<double>(ours.Pixels[k]) - theirs[k];
      squares += d * d;
    }
    // The floor of 1e-9 avoids dividing by zero for identical faces and gives about 138 dB. The
    // limit of 35 dB allows a mean squared error of about 20.6, or some 4.5 levels.
    const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(squares / theirs.size(), 1e-9));
    EXPECT_GE(psnr, 35) << "face " << letter;
  }
}

}  // namespace
}  // namespace pyratile
