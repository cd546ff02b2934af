// The tile format and chroma options, run by the built pyratile-cli: what each layout writes, names and
// builds its smaller levels from.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/TileCodec.h"
#include "tests/cli/CliFixture.h"
#include "tests/imaging/CodecImages.h"

namespace pyratile {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::FileTree;

// Changes slowly across the picture, so lossy coding and halving should leave each pixel close to
// its formula. Nothing wraps in a byte on the 513 x 300 source: red ends at 512 / 3 = 170 and
// green at 299 / 2 = 149.
testing::Rgba8 Grey(uint32_t x, uint32_t y) { return {uint8_t(x / 3), uint8_t(y / 2), 90, 255}; }

// The size test comes first, so an empty or cut-off file gives false instead of a read past its
// end.
bool IsJpeg(const std::vector<uint8_t>& bytes) { return bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8; }

bool IsWebp(const std::vector<uint8_t>& bytes) {
  // A RIFF file keeps its chunk size in bytes 4 to 7, so the two names are compared on either side
  // of it.
  return bytes.size() > 12 && std::string(bytes.begin(), bytes.begin() + 4) == "RIFF" &&
         std::string(bytes.begin() + 8, bytes.begin() + 12) == "WEBP";
}

// The sampling factors of the first component of a baseline JPEG: 0x22 for 4:2:0, 0x11 for 4:4:4.
int LumaSampling(const std::vector<uint8_t>& bytes) {
  // Starts behind the two-byte start marker and looks for FF C0, the baseline frame header. From
  // the FF, the length takes bytes 2-3, the precision 4, height and width 5-8, the component count
  // 9 and the first component's id 10, which puts its sampling byte at 11. The loop bound keeps
  // that byte inside the file.
  for (std::size_t i = 2; i + 11 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) return bytes[i + 11];
  // Matches neither expected factor, so a tile without a baseline header fails the comparison.
  return -1;
}

class TileFormatsTest : public testing::CliFixture {
 protected:
  // 513 x 300: a last column one pixel wide and a last row short of a tile, and three levels.
  std::string Source() {
    const std::string path = scratch / "pano.kro";
    // Written by the first run that needs it; later runs in the same scratch folder read the same
    // file.
    if (!fs::exists(path)) testing::WriteKro(path, 513, 300, 8, Grey);
    return path;
  }

  // Runs the CLI on the shared source and returns what it left below the output folder. A non-zero
  // exit is recorded with EXPECT, since ASSERT can't be used in a function that returns a value;
  // the caller goes on with whatever files there are.
  FileTree Run(const std::vector<std::string>& options, const std::string& out) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-q", "90", "-o", out, Source()});
    const CliRun run = Cli(args);
    EXPECT_EQ(run.Exit, 0) << run.Err;
    return testing::FilesBelow(out);
  }
};

TEST_F(TileFormatsTest, EachLayoutWritesItsTilesInTheFormatAskedForAndSaysSo) {
  struct Case {
    std::string Viewer;
    std::string Descriptor;  // relative to the output folder
    std::string JpegSays;    // a line of the descriptor as the format makes it
    std::string WebpSays;
    bool TakesWebp = true;
    bool HoldsJpeg = false;  // beside WebP tiles: IIIF's level 0 requires JPEG
  };
  const std::string dzi = "ClientBin/GeneratedImages/dzc_output_images/img.xml";
  const Case cases[] = {
      {"panojs", "PanoJS.html", "256 );", "256, 'webp' );"},
      {"none", "", "", ""},
      {"deepzoom", dzi, "Format=\"jpg\"", "Format=\"webp\""},
      {"deepzoom", "ClientBin/GeneratedImages/dzc_output.xml", "Format=\"jpg\"", "Format=\"webp\""},
      {"iiif", "pano/info.json", "\"profile\": \"level0\",\r\n  \"width\"",
       "\"extraFormats\": [\"webp\"],\r\n  \"preferredFormats\": [\"webp\"],", true, true},
      // The manifest paints with the JPEG every viewer shows.
      {"iiif", "pano/manifest.json", "/0/default.jpg\", \"type\": \"Image\", \"format\": \"image/jpeg\"",
       "/0/default.jpg\", \"type\": \"Image\", \"format\": \"image/jpeg\"", true, true},
      {"iiif2", "pano/info.json", "level0.json\"],\r\n  \"width\"",
       "level0.json\", {\"formats\": [\"webp\"]}],\r\n  \"preferredFormats\"", true, true},
      {"zoomify", "img/ImageProperties.xml", "TILESIZE", "TILESIZE", false},
  };
  for (const Case& c : cases) {
    for (const TileFormat format : {TileFormat::Jpeg, TileFormat::Webp}) {
      const std::string word = format == TileFormat::Jpeg ? "jpeg" : "webp";
      SCOPED_TRACE(c.Viewer + " " + word);
      testing::ScratchFolder out;
      std::vector<std::string> options = {"--viewer", c.Viewer, "--format", word};
      if (c.HoldsJpeg) options.insert(options.end(), {"--iiif-base", "https://example.org/set"});
      const FileTree files = Run(options, out.Path());
      const TileFormat written = c.TakesWebp ? format : TileFormat::Jpeg;
      const std::string extension(TileExtension(written)), other(TileExtension(testing::OtherFormat(written)));
      const bool twins = c.HoldsJpeg && written == TileFormat::Webp;
      int tiles = 0, jpegTwins = 0;
      for (const auto& [name, bytes] : files) {
        if (name.starts_with("js/")) continue;  // the viewer's own scripts and images
        if (twins && name.ends_with(other)) {
          ++jpegTwins;
          EXPECT_TRUE(IsJpeg(bytes)) << name;
          const std::string webp = name.substr(0, name.size() - other.size()) + extension;
          EXPECT_TRUE(files.contains(webp)) << name << " has no WebP twin";
          continue;
        }
        EXPECT_FALSE(name.ends_with(other)) << name;
        if (!name.ends_with(extension)) continue;
        ++tiles;
        EXPECT_TRUE(written == TileFormat::Webp ? IsWebp(bytes) : IsJpeg(bytes)) << name;
      }
      EXPECT_GE(tiles, 3) << "the full resolution's 3 x 2 tiles at least";
      if (twins) EXPECT_EQ(jpegTwins, tiles) << "each WebP picture has its JPEG twin";
      if (c.Descriptor.empty()) continue;
      const auto descriptor = files.find(c.Descriptor);
      ASSERT_NE(descriptor, files.end());
      const std::string text(descriptor->second.begin(), descriptor->second.end());
      const std::string& says = format == TileFormat::Webp ? c.WebpSays : c.JpegSays;
      const std::string& notSays = format == TileFormat::Webp ? c.JpegSays : c.WebpSays;
      EXPECT_NE(text.find(says), std::string::npos) << text;
      if (says != notSays) EXPECT_EQ(text.find(notSays), std::string::npos) << text;
    }
  }
}

TEST_F(TileFormatsTest, SmallerLevelsAreBuiltFromWebpTilesAsFromJpegOnes) {
  // Deep Zoom level 8 is the whole picture at a quarter, one tile: each of its pixels is the source's
  // nearest, four pixels apart, as lossy coding leaves it.
  testing::ScratchFolder out;
  // The levels made from the tiles, by the nearest pixel, decode the WebP tiles above them.
  Run({"--viewer", "deepzoom", "--format", "webp", "--levels", "tiles", "-f", "nearest"}, out.Path());
  TileDecoder decoder;
  const RgbImage tile = testing::LoadTile(
      decoder, out / "ClientBin/GeneratedImages/dzc_output_images/img_files/8/0_0.webp", TileFormat::Webp);
  ASSERT_EQ(tile.Width, 129u);  // ceil(513 / 4)
  ASSERT_EQ(tile.Height, 75u);
  for (const auto& [x, y] : {std::pair{4u, 4u}, {64u, 37u}, {123u, 70u}}) {
    const uint8_t* pixel = tile.Row(y) + x * 3;
    const testing::Rgba8 expected = Grey(x * 4, y * 4);
    EXPECT_NEAR(pixel[0], expected.R, 6) << x << ", " << y;
    EXPECT_NEAR(pixel[1], expected.G, 6) << x << ", " << y;
    EXPECT_NEAR(pixel[2], expected.B, 6) << x << ", " << y;
  }
}

TEST_F(TileFormatsTest, ChromaReachesEveryJpegTileAndTheDefaultsWriteTheSameBytes) {
  testing::ScratchFolder plain, spelled, full;
  const FileTree byDefault = Run({"--viewer", "deepzoom"}, plain.Path());
  testing::ExpectSameFiles(byDefault,
                           Run({"--viewer", "deepzoom", "--format", "jpeg", "--chroma", "420"}, spelled.Path()));
  const FileTree fullChroma = Run({"--viewer", "deepzoom", "--chroma", "444"}, full.Path());
  // A WebP IIIF service's JPEG twins take it too.
  testing::ScratchFolder twins;
  const FileTree jpegTwins = Run({"--viewer", "iiif", "--format", "webp", "--chroma", "444"}, twins.Path());
  for (const auto& [files, sampling] : {std::pair{&byDefault, 0x22}, {&fullChroma, 0x11}, {&jpegTwins, 0x11}}) {
    int tiles = 0;
    for (const auto& [name, bytes] : *files) {
      if (!name.ends_with(".jpg") || name.starts_with("js/")) continue;
      ++tiles;
      EXPECT_EQ(LumaSampling(bytes), sampling) << name;
    }
    EXPECT_GT(tiles, 10);
  }
}

// Unless told otherwise, the command line publishes for the web: levels halved from the pixels, Lanczos,
// quality 90.
TEST_F(TileFormatsTest, TheDefaultsAreLevelsFromThePixelsLanczosAndQuality90) {
  const auto files = [&](std::vector<std::string> args, const std::string& out) {
    args.insert(args.end(), {"--viewer", "deepzoom", "-o", out, Source()});
    const CliRun run = Cli(args);
    EXPECT_EQ(run.Exit, 0) << run.Err;
    return testing::FilesBelow(out);
  };
  testing::ScratchFolder plain, spelled, best;
  const FileTree byDefault = files({}, plain.Path());
  testing::ExpectSameFiles(byDefault, files({"--levels", "pixels", "-f", "lanczos", "-q", "90"}, spelled.Path()));
  const FileTree atBest = files({"-q", "100"}, best.Path());
  const std::string tile = "ClientBin/GeneratedImages/dzc_output_images/img_files/10/0_0.jpg";
  ASSERT_EQ(byDefault.count(tile), 1u);
  EXPECT_LT(byDefault.at(tile).size(), atBest.at(tile).size());
}

}  // namespace
}  // namespace pyratile
