// Runs the built pyratile-cli on generated sources and checks what it prints, writes and returns.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <zlib.h>

#include "imaging/Jpeg.h"
#include "source/VelmarUtils.h"
#include "tests/cli/CliFixture.h"
#include "tests/support/CliProcess.h"
#include "tests/support/FormatFixtures.h"
#include "tests/support/SourceFixtures.h"

namespace pyratile {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::LastLine;
using testing::ReadText;
using testing::Rgba8;

// A smooth gradient for source pixels, not a grey: red is x / 3, green y / 2, blue a constant 90.
// Pixel (300, 100) becomes {100, 50, 90, 255}. The casts wrap, so red falls back to 0 at column
// 768 and green at row 512. Integer division keeps neighbouring pixels equal or one step apart
// except at those wraps.
Rgba8 Grey(uint32_t x, uint32_t y) { return {static_cast<uint8_t>(x / 3), static_cast<uint8_t>(y / 2), 90, 255}; }

// GoogleTest builds a new fixture object for each test, so a test starts with a scratch folder of
// its own and can use fixed names such as pano.kro. Without -o the program writes beside the
// source, which is why many tests look for their tiles under scratch / "img".
class CliTest : public testing::CliFixture {
 protected:
  // Writes an 8-bit KRO of the gradient and returns its full path, ready to be an argument. The
  // name sets the path alone: the content is KRO whatever the extension says.
  std::string Source(uint32_t width, uint32_t height, const std::string& name = "pano.kro") {
    const std::string path = scratch / name;
    testing::WriteKro(path, width, height, 8, Grey);
    return path;
  }
};

// Usage errors have exit status 2, apart from the 1 of a source that cannot be tiled. The source
// here is good and comes first in all cases but the empty one, so the refusal must come from the
// options. Some pairs are wrong only together: Deep Zoom with an overlap of 1 is accepted in
// OptionsReachTheRun and refused here once --levels tiles joins it.
TEST_F(CliTest, BadUsageExitsWithTwo) {
  const std::string source = Source(64, 64);
  const std::vector<std::vector<std::string>> cases = {
      {},
      {source, "--quality", "4"},
      {source, "--quality", "101"},
      {source, "--filter", "sharpest"},
      {source, "--viewer", "flash"},
      {source, "--raw-bits", "12"},
      {source, "--raw-size", "5000by2000"},
      {source, "--tile-size", "big"},
      {source, "--threads", "1025"},
      {source, "--levels", "blocks"},
      {source, "--viewer", "deepzoom", "--overlap", "5"},
      {source, "--viewer", "zoomify", "--overlap", "1"},
      {source, "--viewer", "deepzoom", "--levels", "tiles", "--overlap", "1"},
      {source, "--no-such-option"},
      // Manifest words: IIIF only; 3.0 takes Creative Commons and RightsStatements.org licences alone.
      {source, "--viewer", "panojs", "--summary", "A harbour"},
      {source, "--viewer", "iiif", "--rights", "https://example.org/licence"},
      {source, "--viewer", "iiif", "--rights", "https://creativecommons.org/licenses/"},
      {source, "--viewer", "iiif2", "--rights", "licence.html"},
      {source, "--viewer", "iiif", "--metadata", "=1888"},
      {source, "--viewer", "iiif", "--metadata", "Date"},
      {source, "--viewer", "iiif", "--collection-label", "One source has no collection"},
  };
  for (const auto& args : cases) {
    const CliRun run = Cli(args);
    // The empty case has no last argument, and calling back() on an empty vector is undefined,
    // hence the separate label.
    EXPECT_EQ(run.Exit, 2) << (args.empty() ? "no arguments" : args.back()) << "\n" << run.Err;
    EXPECT_FALSE(run.Err.empty());
  }
  // One check after the loop covers all cases: none names an output folder, so a run that had
  // begun despite its bad options would have left img beside the source.
  EXPECT_FALSE(fs::exists(scratch / "img"));
}

// A refusal must name the option, list the words it takes and repeat what was given. The values
// "2" and "0" are there because a word option must not accept a number in place of its word.
TEST_F(CliTest, WordOptionsTakeTheirWordsOnlyAndNameThemWhenRefused) {
  const std::string source = Source(64, 64);
  struct Case {
    std::string Option, Value, Words;
  };
  for (const Case& c :
       {Case{"--filter", "sharpest", "nearest, bilinear, bicubic or lanczos"},
        Case{"--filter", "2", "nearest, bilinear, bicubic or lanczos"},
        Case{"--viewer", "flash",
             "panojs, zoomify, deepzoom, iiif, iiif2, ptiff, xyz, pannellum, marzipano, photosphere or none"},
        Case{"--viewer", "0",
             "panojs, zoomify, deepzoom, iiif, iiif2, ptiff, xyz, pannellum, marzipano, photosphere or none"},
        Case{"--projection", "cube", "equirectangular or flat"}, Case{"--format", "png", "jpeg or webp"},
        Case{"--format", "jpg", "jpeg or webp"}, Case{"--chroma", "422", "420 or 444"}}) {
    const CliRun run = Cli({source, c.Option, c.Value});
    EXPECT_EQ(run.Exit, 2) << c.Option << " " << c.Value;
    EXPECT_NE(run.Err.find(c.Option + ": expected " + c.Words + ", got " + c.Value), std::string::npos) << run.Err;
  }
  // Letter case does not matter in the words: "NONE" and "Bilinear" are taken like their
  // lower-case forms.
  const CliRun upper = Cli({source, "--viewer", "NONE", "-f", "Bilinear"});
  EXPECT_EQ(upper.Exit, 0) << upper.Err;
  // rfind(text, 0) can match at position 0 alone, so a result of 0 means "starts with". The tests
  // use this form wherever a line ends in an elapsed time that cannot be known beforehand. A 64 x
  // 64 source fits in one tile, hence X = 1 / Y = 1.
  EXPECT_EQ(LastLine(upper.Out).rfind("Tiling completed (X = 1 / Y = 1)", 0), 0u) << upper.Out;

  const CliRun help = Cli({"--help"});
  EXPECT_NE(help.Out.find("-f,--filter nearest|bilinear|bicubic|lanczos"), std::string::npos) << help.Out;
  EXPECT_NE(help.Out.find("--viewer panojs|zoomify|deepzoom|iiif|iiif2|ptiff|xyz|pannellum|marzipano|photosphere|none"),
            std::string::npos)
      << help.Out;
  // The help lists the plain words; an arrow would mean that it shows the value each word is
  // mapped to as well.
  EXPECT_EQ(help.Out.find("->"), std::string::npos) << help.Out;
}

TEST_F(CliTest, HelpAndVersion) {
  const CliRun help = Cli({"--help"});
  EXPECT_EQ(help.Exit, 0);
  // The texts are looked for one by one and in no order, so the help can be rearranged freely, but
  // rewording a layout path, a default or an exit code has to be followed here.
  for (const char* text :
       {"--output", "--tile-size", "--quality", "--filter", "--viewer", "--raw-size", "--raw-bits", "--threads",
        "--title",
        // what each layout writes, and the exit codes
        "img/STEM_LLLLL_CCCCC_RRRRR.jpg", "PanoJS.html", "img/ImageProperties.xml", "OpenZoom.html", "dzc_output.xml",
        "DeepZoom.html", "none      img/STEM_00000", "Exit status", "0    every source completed", "2    bad usage",
        "130  stopped with Ctrl-C",
        // the defaults, which are not the window's
        "(default: lanczos)", "(default: pixels)", "--quality INT:INT in [5 - 100]=90", "--overwrite-other"})
    EXPECT_NE(help.Out.find(text), std::string::npos) << text;
  const CliRun version = Cli({"--version"});
  EXPECT_EQ(version.Exit, 0);
  // The expected version is the macro the test is compiled with, so a new version number needs no
  // edit here.
  EXPECT_NE(version.Out.find(PYRATILE_VERSION), std::string::npos);
}

TEST_F(CliTest, CompletedRunEndsWithItsStatusAndElapsedTime) {
  const std::string source = Source(600, 300);
  const CliRun run = Cli({source, "--viewer", "none", "-o", scratch / "out"});

  EXPECT_EQ(run.Exit, 0) << run.Err;
  EXPECT_TRUE(run.Err.empty()) << run.Err;
  // With tiles of 256, 600 columns need 3 tiles and 300 rows need 2. The prefix stops after the
  // tens digit of the seconds, so the test also fails if this small run takes ten seconds or more.
  EXPECT_EQ(LastLine(run.Out).rfind("Tiling completed (X = 3 / Y = 2). Elapsed time : 00:00:0", 0), 0u) << run.Out;
  // Not a terminal: one line per phase, not one per row or tile.
  EXPECT_NE(run.Out.find("Preparing data...\n"), std::string::npos);
  // The first row of tiles is announced once, with all 300 image lines still to go. A line with
  // 299 would mean that progress is printed for each image line, which belongs on a terminal and
  // not in a file.
  EXPECT_NE(run.Out.find("Exporting row 1/2 (Image lines to process: 300)\n"), std::string::npos);
  EXPECT_EQ(run.Out.find("Exporting row 1/2 (Image lines to process: 299)"), std::string::npos);
  // The numbers in the name are level, column and row, counted from 0: this is the bottom right
  // tile of the 3 x 2 grid at full resolution.
  EXPECT_TRUE(fs::exists(scratch / "out/img/pano_00000_00002_00001.jpg"));
}

// The tile counts show that an option took effect. At 256 a 600 x 300 source gives 6 tiles, then 2
// at 300 x 150 and 1 at 150 x 75: 9 in all. Deep Zoom goes on halving to a single pixel, eight
// more levels of one tile each, which makes 17. IIIF at 512 needs 2 and then 1, so 3.
TEST_F(CliTest, OptionsReachTheRun) {
  const std::string source = Source(600, 300);
  struct Case {
    std::vector<std::string> Args;
    // The start of the status line, without the full stop before the elapsed time. The check below
    // adds that itself, so the count has to end exactly there.
    std::string Final;
    // A tile or image relative to the output folder, picked so that its name depends on the
    // options. Level numbers run both ways: in the pano_ names 00002 is the smallest level, while
    // in the Zoomify name 2-2-1 it is the full resolution.
    std::string File;
    std::string Page;  // the last line, after the final status
  };
  // Tile sizes that are not used as given are covered too. With -t 300 the grid stays 3 x 2, as
  // for 256, where a real 300 would give 2 x 1; Zoomify with 1024 still makes its 9 tiles of 256.
  const Case cases[] = {
      {{"--viewer", "none", "-t", "512"}, "Tiling completed (X = 2 / Y = 1)", "img/pano_00000_00001_00000.jpg", ""},
      {{"--viewer", "none", "-t", "300"}, "Tiling completed (X = 3 / Y = 2)", "img/pano_00000_00002_00001.jpg", ""},
      {{"-f", "lanczos", "-j", "2"},
       "Tiling completed. 9 tiles created",
       "img/pano_00002_00000_00000.jpg",
       "PanoJS.html"},
      {{"--viewer", "zoomify", "-t", "1024"},
       "Tiling completed. 9 tiles created",
       "img/TileGroup0/2-2-1.jpg",
       "OpenZoom.html"},
      {{"--viewer", "deepzoom"},
       "Tiling completed. 17 tiles created",
       "ClientBin/GeneratedImages/dzc_output_images/img_files/0/0_0.jpg",
       "DeepZoom.html"},
      {{"--viewer", "iiif", "-t", "512"},
       "Tiling completed. 3 tiles created",
       "pano/full/300,150/0/default.jpg",
       "IIIF.html"},
      {{"--viewer", "iiif2"}, "Tiling completed. 9 tiles created", "pano/full/150,/0/default.jpg", "IIIF.html"},
      {{"--levels", "pixels", "-f", "bicubic"},
       "Tiling completed. 9 tiles created",
       "img/pano_00002_00000_00000.jpg",
       "PanoJS.html"},
      {{"--viewer", "deepzoom", "--overlap", "1"},
       "Tiling completed. 17 tiles created",
       "ClientBin/GeneratedImages/dzc_output_images/img_files/10/2_1.jpg",
       "DeepZoom.html"},
  };
  for (const Case& c : cases) {
    // A folder for each case, so that a file left by one layout cannot satisfy the check of the
    // next.
    testing::ScratchFolder out;
    std::vector<std::string> args = c.Args;
    args.insert(args.end(), {"--output", out.Path(), source});
    const CliRun run = Cli(args);
    SCOPED_TRACE(c.Final);
    EXPECT_EQ(run.Exit, 0) << run.Err;
    std::string final = run.Out;
    if (!c.Page.empty()) {
      EXPECT_EQ(LastLine(run.Out), out / c.Page);
      EXPECT_TRUE(fs::exists(LastLine(run.Out)));
      // Cuts off the page line so that the status line becomes the last. The output ends in a
      // newline, and starting the search at size - 2 skips it: for "A\nB\n" the search starts at
      // index 2, finds the newline at 1 and keeps "A".
      final = run.Out.substr(0, run.Out.rfind('\n', run.Out.size() - 2));
    }
    EXPECT_EQ(LastLine(final).rfind(c.Final + ". Elapsed time : ", 0), 0u) << run.Out;
    EXPECT_TRUE(fs::exists(out / c.File));
  }

  // An id given by hand must reach info.json unchanged, with nothing added to it.
  testing::ScratchFolder out;
  ASSERT_EQ(
      Cli({"--viewer", "iiif", "--iiif-id", "https://example.org/iiif/pano", "--output", out.Path(), source}).Exit, 0);
  const std::vector<uint8_t> info = testing::ReadBytes(out / "pano/info.json");
  EXPECT_NE(std::string(info.begin(), info.end()).find("\"id\": \"https://example.org/iiif/pano\","),
            std::string::npos);
}

// The two sources hold the same samples and differ only in the embedded profile. Their tiles must
// therefore differ when the profile is applied and be the same bytes when --keep-colours sets it
// aside.
TEST_F(CliTest, KeepColoursPublishesTheSamplesAsTheyAre) {
  // A 16-bit Adobe RGB source and its twin without a profile.
  std::ifstream profileFile("/usr/share/color/icc/colord/AdobeRGB1998.icc", std::ios::binary);
  testing::TiffOptions adobe{.Width = 64, .Height = 64, .Bits = 16};
  // A file that could not be opened yields no characters, so the vector stays empty and the next
  // line stops the test. Without that stop the "wide" source would have no profile and be equal to
  // its twin.
  adobe.IccProfile.assign(std::istreambuf_iterator<char>(profileFile), {});
  ASSERT_FALSE(adobe.IccProfile.empty()) << "colord-data is missing";
  // Strong colours, so that a conversion from the wider colour space changes them visibly. The
  // largest coordinate is 63, and 63 * 4 = 252 still fits in a byte.
  const auto vivid = [](uint32_t x, uint32_t y) { return testing::Rgba8{uint8_t(x * 4), 250, uint8_t(y * 4)}; };
  const std::string wide = scratch / "adobe.tif";
  const std::string plain = scratch / "plain.tif";
  ASSERT_TRUE(testing::WriteTiff(wide, adobe, vivid));
  ASSERT_TRUE(testing::WriteTiff(plain, {.Width = 64, .Height = 64, .Bits = 16}, vivid));

  // Tiles a source into a folder of its own and returns the bytes of its single tile, since 64 x
  // 64 fits in one. The checks inside are EXPECT and not ASSERT, because a GoogleTest ASSERT
  // returns without a value and cannot stand in a function that returns one.
  const auto tile = [&](const std::string& source, std::vector<std::string> args) {
    testing::ScratchFolder out;
    args.insert(args.end(), {"--viewer", "none", "--output", out.Path(), source});
    const CliRun run = Cli(args);
    EXPECT_EQ(run.Exit, 0) << run.Err;
    const std::string stem = fs::path(source).stem().string();
    return testing::ReadBytes(out / ("img/" + stem + "_00000_00000_00000.jpg"));
  };
  const auto twin = tile(plain, {});
  EXPECT_NE(tile(wide, {}), twin) << "converted from Adobe RGB";
  EXPECT_EQ(tile(wide, {"--keep-colours"}), twin) << "kept: the samples' own values";
}

// A TIFF stored on its side is published upright; with --keep-orientation, as stored: byte for byte its
// twin without the tag.
TEST_F(CliTest, KeepOrientationPublishesThePixelsAsStored) {
  const std::string turned = scratch / "turned.tif";
  const std::string plain = scratch / "plain.tif";
  // Orientation 6 in TIFF means that the picture must be turned a quarter clockwise to stand
  // upright, so 64 x 40 as stored is published as 40 x 64. The unequal sides make the turn visible
  // in the size alone.
  ASSERT_TRUE(testing::WriteTiff(turned, {.Width = 64, .Height = 40, .Orientation = 6}, Grey));
  ASSERT_TRUE(testing::WriteTiff(plain, {.Width = 64, .Height = 40}, Grey));
  JpegDecoder decoder;
  const auto tile = [&](const std::string& source, std::vector<std::string> args) {
    testing::ScratchFolder out;
    args.insert(args.end(), {"--viewer", "none", "--output", out.Path(), source});
    const CliRun run = Cli(args);
    EXPECT_EQ(run.Exit, 0) << run.Err;
    const std::string path = out / ("img/" + fs::path(source).stem().string() + "_00000_00000_00000.jpg");
    const RgbImage pixels = decoder.Load(path);
    // The size comes along with the bytes, so one comparison of tuples covers both, and the
    // upright tile, which has no twin to match, can still be judged by its width and height.
    return std::make_tuple(pixels.Width, pixels.Height, testing::ReadBytes(path));
  };
  const auto twin = tile(plain, {});
  EXPECT_EQ(std::get<0>(twin), 64u);
  EXPECT_EQ(tile(turned, {"--keep-orientation"}), twin);
  const auto upright = tile(turned, {});
  EXPECT_EQ(std::get<0>(upright), 40u);
  EXPECT_EQ(std::get<1>(upright), 64u);
}

// The PNG with an iCCP chunk of the profile after its header, as some programs write it and libpng would not.
void InsertIccChunk(const std::string& png, const std::vector<uint8_t>& profile) {
  // The chunk's type and the start of its data: the profile's name "p", the zero that ends the
  // name, and compression method 0, which is deflate. These are 4 + 1 + 1 + 1 = 7 bytes, the
  // offset at which the compressed profile begins below.
  std::vector<uint8_t> data = {'i', 'C', 'C', 'P', 'p', 0, 0};
  // compress() reads this as the room available and overwrites it with the length it used. The
  // buffer is therefore first sized for the worst case and cut to the real length afterwards;
  // otherwise the chunk would end in stray bytes.
  uLongf packed = compressBound(static_cast<uLong>(profile.size()));
  data.resize(data.size() + packed);
  ASSERT_EQ(compress(data.data() + 7, &packed, profile.data(), static_cast<uLong>(profile.size())), Z_OK);
  data.resize(7 + packed);
  const auto be32 = [](uint32_t v) {
    return std::vector<uint8_t>{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  };
  // PNG counts only the data in a chunk's length, not its type, hence the 4 taken off. The numbers
  // are big-endian.
  std::vector<uint8_t> chunk = be32(static_cast<uint32_t>(data.size() - 4));
  chunk.insert(chunk.end(), data.begin(), data.end());
  // The checksum, unlike the length, covers the type as well as the data. It is taken over the
  // whole of data, before the length is part of it.
  const std::vector<uint8_t> crc = be32(static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
  chunk.insert(chunk.end(), crc.begin(), crc.end());
  std::vector<uint8_t> bytes = testing::ReadBytes(png);
  bytes.insert(bytes.begin() + 33, chunk.begin(), chunk.end());  // the signature and IHDR are 33 bytes
  testing::WriteBytes(png, bytes);
}

// A grey image that carries an RGB profile, in every format that holds one: tiled, with a word on standard
// error naming the file, and the greys as stored.
TEST_F(CliTest, AProfileForOtherColoursIsLeftOutWithANotice) {
  std::ifstream profileFile("/usr/share/color/icc/colord/AdobeRGB1998.icc", std::ios::binary);
  const std::vector<uint8_t> adobe(std::istreambuf_iterator<char>(profileFile), {});
  ASSERT_FALSE(adobe.empty()) << "colord-data is missing";
  // A ramp along x that has the same value in every row. With 32 columns the largest value is 31 *
  // 8 = 248, so nothing wraps.
  const auto grey = [](uint32_t x, uint32_t) { return testing::Rgba8{uint8_t(x * 8), 0, 0}; };
  testing::TiffOptions tiff{.Width = 32, .Height = 8, .Samples = 1, .Photometric = PHOTOMETRIC_MINISBLACK};
  tiff.IccProfile = adobe;
  ASSERT_TRUE(testing::WriteTiff(scratch / "grey.tif", tiff, grey));
  testing::JpegOptions jpeg{.Width = 32, .Height = 8, .Input = JCS_GRAYSCALE, .Stored = JCS_GRAYSCALE};
  jpeg.IccProfile = adobe;
  testing::WriteJpeg(scratch / "grey.jpg", jpeg, grey);
  testing::WritePng(scratch / "grey.png", {.Width = 32, .Height = 8, .ColourType = PNG_COLOR_TYPE_GRAY}, grey);
  InsertIccChunk(scratch / "grey.png", adobe);
  for (const char* name : {"grey.tif", "grey.jpg", "grey.png"}) {
    SCOPED_TRACE(name);
    testing::ScratchFolder out;
    const CliRun run = Cli({"--viewer", "none", "--output", out.Path(), scratch / name});
    EXPECT_EQ(run.Exit, 0) << run.Err;
    // The notice starts with the file's name and leaves the exit status at 0: the source is tiled
    // without its profile, not refused.
    EXPECT_NE(run.Err.find(std::string(name) + ": The colour profile embedded in the image is for RGB colours, but the "
                                               "image holds grey colours: the profile is left out"),
              std::string::npos)
        << run.Err;
    const RgbImage tile = JpegDecoder().Load(out / ("img/grey_00000_00000_00000.jpg"));
    // Has to stop here on a wrong size, since the next line indexes into the row. Column 20 was
    // written as 20 * 8 = 160, and its red sample is at 20 * 3; the tolerance of 2 allows for JPEG
    // loss, while a conversion through the profile must not show.
    ASSERT_EQ(tile.Width, 32u);
    EXPECT_NEAR(tile.Row(4)[20 * 3], 160, 2);
  }
}

TEST_F(CliTest, BackgroundColourIsWhatTransparencyShows) {
  const std::string source = scratch / "clear.tif";
  // Every pixel is fully transparent, so the tile shows the background and nothing of the source's
  // own black.
  ASSERT_TRUE(testing::WriteTiff(source, {.Width = 16, .Height = 16, .Samples = 4}, [](uint32_t, uint32_t) {
    return testing::Rgba8{0, 0, 0, 0};
  }));
  const auto centre = [&](std::vector<std::string> args) {
    testing::ScratchFolder out;
    args.insert(args.end(), {"--viewer", "none", "--output", out.Path(), source});
    const CliRun run = Cli(args);
    EXPECT_EQ(run.Exit, 0) << run.Err;
    const RgbImage tile = JpegDecoder().Load(out / "img/clear_00000_00000_00000.jpg");
    // The pixel at row 8, column 8, whose three samples start at 8 * 3 = 24. A tile of another
    // width gives an empty vector instead of a read outside the image, and the size check in the
    // caller reports it.
    return tile.Width == 16 ? std::vector<int>{tile.Row(8)[24], tile.Row(8)[25], tile.Row(8)[26]} : std::vector<int>{};
  };
  EXPECT_EQ(centre({}), (std::vector<int>{255, 255, 255}));
  // The forms a colour can take: six digits, three digits without the #, and names in any letter
  // case. In the short form each digit is doubled, so f80 means ff8800, which is 255, 136, 0.
  for (const auto& [given, rgb] : std::vector<std::pair<std::string, std::vector<int>>>{
           {"#ff8000", {255, 128, 0}}, {"f80", {255, 136, 0}}, {"Black", {0, 0, 0}}, {"grey", {128, 128, 128}}}) {
    SCOPED_TRACE(given);
    const std::vector<int> got = centre({"--background", given});
    ASSERT_EQ(got.size(), 3u);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], rgb[c], 2);
  }
  const CliRun bad = Cli({"--background", "chartreusish", source});
  EXPECT_EQ(bad.Exit, 2);
  EXPECT_NE(bad.Err.find("expected #rrggbb, #rgb or a colour name, got chartreusish"), std::string::npos) << bad.Err;
}

// The number of threads may change the speed but not a single byte. The same source is tiled with
// one thread and with four in each layout, and the two folders are compared file by file.
TEST_F(CliTest, EveryThreadCountWritesTheSameBytes) {
  // Edge tiles in both directions and several levels.
  const std::string source = Source(1100, 700);
  const std::vector<std::vector<std::string>> layouts = {{"--viewer", "panojs", "-f", "lanczos"},
                                                         {"--viewer", "zoomify"},
                                                         {"--viewer", "deepzoom"},
                                                         {"--viewer", "iiif", "-f", "bicubic"},
                                                         {"--viewer", "none"}};
  for (const auto& layout : layouts) {
    // Each layout starts with --viewer, so element 1 is the viewer's name. Keep that order when
    // adding one, or the trace will show something else.
    SCOPED_TRACE(layout[1]);
    testing::FileTree outputs[2];
    for (int i = 0; i < 2; ++i) {
      testing::ScratchFolder out;
      std::vector<std::string> args = layout;
      args.insert(args.end(), {"-q", "90", "-j", i == 0 ? "1" : "4", "--output", out.Path(), source});
      ASSERT_EQ(Cli(args).Exit, 0);
      outputs[i] = testing::FilesBelow(out.Path());
    }
    EXPECT_GE(outputs[0].size(), 15u);  // the 5 x 3 tiles of the full resolution at least
    testing::ExpectSameFiles(outputs[0], outputs[1]);
  }
}

// Both runs write to the same path, so the first size has to be read before the second run
// replaces the file. Quality 5 must give a smaller tile than the default of 90, which shows that
// the option reaches the encoder.
TEST_F(CliTest, WritesBesideTheSourceByDefaultAndHandsTheQualityDown) {
  const std::string source = Source(256, 256);
  ASSERT_EQ(Cli({source, "--viewer", "none"}).Exit, 0);
  const auto best = fs::file_size(scratch / "img/pano_00000_00000_00000.jpg");
  ASSERT_EQ(Cli({source, "--viewer", "none", "-q", "5"}).Exit, 0);
  EXPECT_LT(fs::file_size(scratch / "img/pano_00000_00000_00000.jpg"), best);
}

TEST_F(CliTest, RawSourcesNeedTheirExactSize) {
  const std::string raw = scratch / "flat.raw";
  testing::WriteRaw(raw, 300, 200, 8, Grey);
  EXPECT_EQ(Cli({raw, "--viewer", "none", "--raw-size", "300x200"}).Exit, 0);
  EXPECT_TRUE(fs::exists(scratch / "img/flat_00000_00001_00000.jpg"));

  // A .raw cannot be read without a size, and a size that does not match the file is refused: no
  // size at all, one row too few, and 16 bits where the file holds 8, which would need twice the
  // bytes. With a single source these count as bad usage, hence status 2.
  for (const std::vector<std::string>& args : {std::vector<std::string>{raw},
                                               {raw, "--raw-size", "300x199"},
                                               {raw, "--raw-size", "300x200", "--raw-bits", "16"}}) {
    const CliRun run = Cli(args);
    EXPECT_EQ(run.Exit, 2) << args.size();
    EXPECT_FALSE(run.Err.empty());
  }

  const std::string wide = scratch / "wide.raw";
  testing::WriteRaw(wide, 300, 200, 16, Grey);
  const CliRun sixteen =
      Cli({wide, "--viewer", "none", "--raw-size", "300x200", "--raw-bits", "16", "-o", scratch / "wide"});
  EXPECT_EQ(sixteen.Exit, 0) << sixteen.Err;
  EXPECT_TRUE(fs::exists(scratch / "wide/img/wide_00000_00001_00000.jpg"));
}

// These commands are well formed and it is the source that is refused, so the status is 1 and not
// 2. Each case must fail with its own message, and none may leave an img folder behind.
TEST_F(CliTest, RefusedSourcesExitWithOne) {
  const std::string gif = scratch / "photo.gif";
  testing::WriteBytes(gif, {'G', 'I', 'F'});
  // The capital extension is deliberate: the file must be taken as a KRO and then fail for its
  // three bytes of content, not for its name.
  const std::string broken = scratch / "broken.KRO";
  testing::WriteBytes(broken, {'K', 'R', 'O'});
  const std::string huge = scratch / "huge.kro";
  testing::KroHeader header;
  header.Width = 100000001;
  header.Height = 1;
  // Written sparse because only the header matters: the width of 100000001 is to be refused from
  // it before pixels are read.
  testing::WriteSparseKro(huge, header);
  const std::string cut = scratch / "cut.kro";
  // A header and nothing after it. It promises 19000000 x 100000 pixels, 1.9 million million, a
  // product far beyond 32 bits; the size has to be worked out in a wider type for the missing data
  // to be noticed.
  testing::WriteBytes(cut, testing::KroHeaderBytes({.Width = 19000000, .Height = 100000, .Bits = 16}));

  struct Case {
    std::string Source, Message;
  };
  for (const Case& c : {Case{gif,
                             "Unsupported source type \".GIF\": use a .tif, .tiff, .kro, .raw, .psd, .psb, .png, .jpg, "
                             ".jpeg, .jp2, .j2k, .j2c or .jpx file"},
                        Case{broken, "KRO Header error"}, Case{huge, "Image dimensions exceed internal limits"},
                        Case{cut, "is damaged or cut short"}, Case{scratch / "missing.kro", "File not found"}}) {
    const CliRun run = Cli({c.Source});
    EXPECT_EQ(run.Exit, 1) << c.Source;
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
  }
  EXPECT_FALSE(fs::exists(scratch / "img"));
}

// The same picture goes in as TIFF, PSB, interlaced PNG and JPEG. The lossless three must give
// identical tiles, byte for byte, because the encoder then sees the same pixels. The TIFF serves
// as the reference, with its 3 x 2 = 6 tiles counted first so that two empty results cannot pass
// as equal.
TEST_F(CliTest, PhotoshopPngAndJpegSourcesTileLikeTheirTiffTwin) {
  const uint32_t width = 600;
  const uint32_t height = 300;
  const auto tiles = [&](const std::string& source) {
    testing::ScratchFolder out;
    const CliRun run = Cli({source, "--viewer", "none", "-o", out.Path()});
    EXPECT_EQ(run.Exit, 0) << run.Err;
    return testing::FilesBelow(out.Path());
  };
  testing::TiffOptions tiff;
  tiff.Width = width;
  tiff.Height = height;
  ASSERT_TRUE(testing::WriteTiff(scratch / "pano.tif", tiff, Grey));
  const auto twin = tiles(scratch / "pano.tif");
  ASSERT_EQ(twin.size(), 6u);

  testing::ConvertSamples(scratch.Path(), width, height, 8, "rgb", Grey, "-compress RLE",
                          "PSB:" + scratch / "pano.psb");
  testing::WritePng(scratch / "pano.png", {.Width = width, .Height = height, .Interlaced = true}, Grey);
  for (const char* lossless : {"pano.psb", "pano.png"}) EXPECT_EQ(tiles(scratch / lossless), twin) << lossless;

  // A JPEG source comes back within its own small loss.
  testing::WriteJpeg(scratch / "pano.jpg", {.Width = width, .Height = height}, Grey);
  const auto fromJpeg = tiles(scratch / "pano.jpg");
  ASSERT_EQ(fromJpeg.size(), twin.size());
  // Tiles from a JPEG source went through two lossy steps, so their bytes differ from the twin's.
  // Each pair is decoded again and compared sample by sample. A name missing on the JPEG side
  // makes at() throw, which fails the test.
  for (const auto& [name, bytes] : twin) {
    testing::ScratchFolder decoded;
    testing::WriteBytes(decoded / "a.jpg", bytes);
    testing::WriteBytes(decoded / "b.jpg", fromJpeg.at(name));
    const RgbImage a = LoadJpeg(decoded / "a.jpg");
    const RgbImage b = LoadJpeg(decoded / "b.jpg");
    ASSERT_EQ(a.Pixels.size(), b.Pixels.size()) << name;
    int largest = 0;
    // The samples are promoted to int before the subtraction, so a difference can be negative and
    // abs() gives its true size. The largest single difference counts, not the average, so one bad
    // block is enough to fail.
    for (std::size_t i = 0; i < a.Pixels.size(); ++i) largest = std::max(largest, std::abs(a.Pixels[i] - b.Pixels[i]));
    EXPECT_LE(largest, 4) << name;
  }
}

TEST_F(CliTest, FailedAndIncompleteRunsExitWithOne) {
  // A KRO cut short is refused by its probe; a JPEG whose damage libjpeg finds only at its end marker
  // fails its last row.
  const std::string damaged = scratch / "damaged.jpg";
  testing::WriteJpegDamagedAtItsEnd(damaged, 300, 600);
  const CliRun truncated = Cli({damaged, "--viewer", "none"});
  EXPECT_EQ(truncated.Exit, 1);
  // The window's message, then the row and the cause; the last line says what is missing.
  EXPECT_EQ(truncated.Err,
            "Read file error\nRow 600 of " + damaged + " cannot be read: the file ends or is damaged here\n");
  EXPECT_EQ(LastLine(truncated.Out)
                .rfind("Pyramid incomplete: the source could not be read from row 600 of 600 on, "
                       "so the tiles of the rows below are missing. Elapsed time : ",
                       0),
            0u)
      << truncated.Out;
  // Stored on its side, the rows not read are white where they belong in the picture.
  const std::string turned = scratch / "turned.jpg";
  // As stored the image has 300 rows of 64 pixels; orientation 6 turns them into columns of the
  // published picture. The message must therefore count rows "as stored". Where half a file ends
  // depends on the encoder, so the row number itself is not checked.
  testing::WriteJpeg(turned, {.Width = 64, .Height = 300, .Orientation = 6}, Grey);
  fs::resize_file(turned, fs::file_size(turned) / 2);
  const CliRun cut = Cli({turned, "--viewer", "none"});
  EXPECT_EQ(cut.Exit, 1);
  EXPECT_NE(LastLine(cut.Out).find(" of 300 (as stored) on, so the picture is white where they belong. "),
            std::string::npos)
      << cut.Out;

  const std::string source = Source(300, 600);
  // A plain file stands where the output folder should be. It makes the run fail without relying
  // on permissions, which would not hold back a run as root.
  testing::WriteBytes(scratch / "blocked", {0});
  const CliRun blocked = Cli({source, "-o", scratch / "blocked"});
  EXPECT_EQ(blocked.Exit, 1);
  EXPECT_NE(blocked.Err.find(scratch / "blocked"), std::string::npos) << blocked.Err;

  fs::create_directory(scratch / "out");
  // Here the output folder is fine and the obstacle is one step deeper, at img. The error must
  // name that path, and standard output must still end with a status line and its time.
  testing::WriteBytes(scratch / "out/img", {0});
  const CliRun failed = Cli({source, "-o", scratch / "out"});
  EXPECT_EQ(failed.Exit, 1);
  EXPECT_NE(failed.Err.find(scratch / "out/img"), std::string::npos) << failed.Err;
  EXPECT_EQ(LastLine(failed.Out).rfind("Tiling failed. Elapsed time : ", 0), 0u) << failed.Out;
}

// A value that is replaced or ignored is no error: the run completes with status 0 and says so on
// standard error. The text is compared whole, so an empty string in a case demands silence, and a
// case with one notice rules out a second.
TEST_F(CliTest, ValuesTheRunChangesAreSaidOnStandardError) {
  const std::string source = Source(300, 200);
  struct Case {
    std::vector<std::string> Args;
    std::string Err;
  };
  const std::string z = "Zoomify tiles are always 256\n", d = "Deep Zoom tiles are always 256\n";
  const Case cases[] = {
      {{"-t", "300"}, "tile size 300 is not one of 128, 256, 512, 1024: using 256\n"},
      {{"--viewer", "none", "-t", "0"}, "tile size 0 is not one of 128, 256, 512, 1024: using 256\n"},
      {{"--viewer", "none", "-t", "-5"}, "tile size -5 is not one of 128, 256, 512, 1024: using 256\n"},
      {{"--viewer", "zoomify", "-t", "512"}, "tile size 512 is not used: " + z},
      {{"--viewer", "deepzoom", "-t", "300"}, "tile size 300 is not used: " + d},
      {{"--viewer", "zoomify", "-t", "256"}, ""},
      {{"--viewer", "zoomify", "--format", "webp"},
       "--format webp is not used: Zoomify tiles are always JPEG, which its viewers expect\n"},
      {{"--viewer", "zoomify", "--format", "jpeg"}, ""},
      {{"--viewer", "deepzoom", "--format", "webp"}, ""},
      {{"--viewer", "deepzoom"}, ""},
      {{"-t", "1024"}, ""},
      {{"--format", "webp", "--chroma", "444"},
       "--chroma 444 is not used: WebP tiles always keep one colour per 2 x 2 pixels; it is for JPEG tiles\n"},
      {{"--viewer", "iiif", "--iiif-base", "https://example.org/a", "--format", "webp", "--chroma", "444"},
       "--chroma 444 is used for the JPEG tiles only: WebP tiles always keep one colour per 2 x 2 pixels\n"},
      {{"--viewer", "zoomify", "--format", "webp", "--chroma", "444"},
       "--format webp is not used: Zoomify tiles are always JPEG, which its viewers expect\n"},
      {{"--chroma", "444"}, ""},
  };
  for (const Case& c : cases) {
    testing::ScratchFolder out;
    std::vector<std::string> args = c.Args;
    args.insert(args.end(), {"-o", out.Path(), source});
    const CliRun run = Cli(args);
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    EXPECT_EQ(run.Exit, 0);
    EXPECT_EQ(run.Err, c.Err);
  }
}

// The first run must be silent, which shows that the notice depends on what is already in the
// folder. The second names what it found there, the first viewer's page among it, and goes ahead
// without asking or deleting.
TEST_F(CliTest, ARunIntoAFolderWithAnEarlierPyramidSaysSo) {
  const std::string source = Source(300, 200);
  const std::string out = scratch / "out";
  const CliRun first = Cli({source, "--viewer", "zoomify", "-o", out});
  EXPECT_TRUE(first.Err.empty()) << first.Err;
  const CliRun second = Cli({source, "--viewer", "panojs", "-o", out});
  EXPECT_EQ(second.Exit, 0);
  EXPECT_EQ(second.Err, out +
                            "/ already holds a pyramid of an earlier run (img/, OpenZoom.html): files this run writes "
                            "replace those of the same name, any others stay\n");
}

TEST_F(CliTest, SeveralSourcesGoEachIntoAFolderOfItsOwnWithALineEach) {
  const std::string a = Source(300, 200, "a.kro"), b = Source(600, 100, "b.kro");
  const std::string out = scratch / "out";
  const CliRun both = Cli({a, b, "--viewer", "none", "-o", out});
  EXPECT_EQ(both.Exit, 0) << both.Err;
  // The newline at the front of the search makes sure that the source's status starts a line of
  // its own. At 256, 300 x 200 needs 2 x 1 tiles and 600 x 100 needs 3 x 1.
  EXPECT_NE(both.Out.find("\na.kro: Tiling completed (X = 2 / Y = 1). Elapsed time : "), std::string::npos) << both.Out;
  EXPECT_NE(both.Out.find("\nb.kro: Tiling completed (X = 3 / Y = 1). Elapsed time : "), std::string::npos) << both.Out;
  EXPECT_EQ(LastLine(both.Out).rfind("2 sources: 2 completed. Elapsed time : ", 0), 0u) << both.Out;
  EXPECT_TRUE(fs::exists(out + "/a/img/a_00000_00001_00000.jpg"));
  EXPECT_TRUE(fs::exists(out + "/b/img/b_00000_00002_00000.jpg"));

  // One that fails does not stop the others, and the exit status tells.
  const CliRun oneMissing = Cli({a, scratch / "missing.kro", b, "--viewer", "none"});
  EXPECT_EQ(oneMissing.Exit, 1);
  EXPECT_NE(oneMissing.Out.find("\nmissing.kro: Not tiled\n"), std::string::npos) << oneMissing.Out;
  EXPECT_NE(oneMissing.Out.find("\nb.kro: Tiling completed"), std::string::npos) << oneMissing.Out;
  EXPECT_EQ(LastLine(oneMissing.Out).rfind("3 sources: 2 completed, 1 failed (missing.kro). Elapsed time : ", 0), 0u)
      << oneMissing.Out;
  EXPECT_TRUE(fs::exists(scratch / "a/img/a_00000_00001_00000.jpg"));  // beside the source without -o
  EXPECT_TRUE(fs::exists(scratch / "b/img/b_00000_00002_00000.jpg"));

  // Two sources that would share a folder, or one title for several pictures: nothing is run.
  fs::create_directory(scratch / "sub");
  // The folder is named after the source's stem, so a.kro and sub/a.tif would both go to "a". The
  // file holds KRO data under a .tif name, which does not matter as the command must be refused
  // before any source is tiled.
  const std::string twin = Source(64, 64, "sub/a.tif");
  for (const std::vector<std::string>& args : {std::vector<std::string>{a, twin, "-o", scratch / "shared"},
                                               {a, b, "--title", "Both", "-o", scratch / "shared"}}) {
    const CliRun refused = Cli(args);
    EXPECT_EQ(refused.Exit, 2);
    EXPECT_FALSE(refused.Err.empty());
    // The output folder must not even be created: the refusal comes before anything is written.
    EXPECT_FALSE(fs::exists(scratch / "shared"));
  }
}

TEST_F(CliTest, IiifIdsForACollectionComeFromTheBaseOfThePublishedFolder) {
  const std::string a = Source(300, 200, "a.kro"), b = Source(600, 100, "b.kro");
  const std::string out = scratch / "out";
  const CliRun run =
      Cli({a, b, "--viewer", "iiif", "--iiif-base", "https://example.org/set/", "--credit", "Museum", "-o", out});
  ASSERT_EQ(run.Exit, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  // The base's closing slash is not doubled. After it come the source's folder and then the
  // image's own, both named after the stem, hence a/a: the ids mirror the paths below the output
  // folder.
  EXPECT_NE(ReadText(out + "/a/a/info.json").find("\"id\": \"https://example.org/set/a/a\","), std::string::npos);
  const std::string manifest = ReadText(out + "/b/b/manifest.json");
  EXPECT_NE(manifest.find("\"id\": \"https://example.org/set/b/b/manifest.json\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("\"value\": {\"none\": [\"Museum\"]}"), std::string::npos) << manifest;
  const std::string collection = ReadText(out + "/collection.json");
  EXPECT_NE(collection.find("\"id\": \"https://example.org/set/collection.json\""), std::string::npos) << collection;
  // The comma at the end is part of the check: a's entry is followed by another, so the collection
  // lists its sources in the order given.
  EXPECT_NE(collection.find("{\"id\": \"https://example.org/set/a/a/manifest.json\", \"type\": \"Manifest\", "
                            "\"label\": {\"none\": [\"a\"]}},"),
            std::string::npos)
      << collection;

  // Without a base the ids would be relative, which no manifest may carry: none is written, nor a
  // collection, and the command says once why; the image service and its page are there as ever.
  for (const char* viewer : {"iiif", "iiif2"}) {
    const std::string relative = scratch / viewer;
    const CliRun plain = Cli({a, b, "--viewer", viewer, "-o", relative});
    ASSERT_EQ(plain.Exit, 0) << plain.Err;
    // Compared whole, because two sources must give one notice and not two.
    EXPECT_EQ(plain.Err,
              "no IIIF manifest is written: manifests need absolute ids, so give --iiif-base URL, the address the "
              "output folder is published at; the image service and the page beside it work without\n");
    EXPECT_FALSE(fs::exists(relative + "/collection.json"));
    for (const char* stem : {"a", "b"}) {
      EXPECT_FALSE(fs::exists(relative + "/" + stem + "/" + stem + "/manifest.json")) << viewer;
      EXPECT_TRUE(fs::exists(relative + "/" + stem + "/" + stem + "/info.json")) << viewer;
      EXPECT_TRUE(fs::exists(relative + "/" + stem + "/IIIF.html")) << viewer;
    }
  }

  // A base needs http or https and a host: these lack the scheme, have the wrong one, or have
  // nothing between the slashes. The last two are conflicts: a base together with an id, and one
  // id for two sources.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{a, "--viewer", "iiif", "--iiif-base", "example.org/set"},
        {a, "--viewer", "iiif", "--iiif-base", "ftp://example.org/set"},
        {a, "--viewer", "iiif", "--iiif-base", "https:///set"},
        {a, "--viewer", "iiif", "--iiif-base", "https://example.org", "--iiif-id", "https://example.org/a"},
        {a, b, "--viewer", "iiif", "--iiif-id", "https://example.org/a"}}) {
    const CliRun refused = Cli(args);
    EXPECT_EQ(refused.Exit, 2) << args[3];
    EXPECT_FALSE(refused.Err.empty());
  }
}

TEST_F(CliTest, TheTitleNamesThePages) {
  const std::string source = Source(300, 200);
  for (const char* viewer : {"panojs", "zoomify", "deepzoom"}) {
    testing::ScratchFolder out;
    ASSERT_EQ(Cli({source, "--viewer", viewer, "--title", "Bay & <Sea>", "-o", out.Path()}).Exit, 0);
    std::string page;
    // The page has a different name in each layout, so it is found by its extension. If no page
    // was written the text stays empty and the checks below fail.
    for (const auto& entry : fs::directory_iterator(out.Path()))
      if (entry.path().extension() == ".html") page = ReadText(entry.path());
    // The title is plain text and must be escaped wherever it enters the page. The ampersand has
    // to be replaced before the angle brackets, or the & of &lt; would be escaped a second time.
    EXPECT_NE(page.find("<title>Bay &amp; &lt;Sea&gt;</title>"), std::string::npos) << viewer << page;
    EXPECT_NE(page.find("<h1>Bay &amp; &lt;Sea&gt;</h1>"), std::string::npos) << viewer << page;
  }
}

// However many tiles across, a run keeps a few files open: a band too wide for memory goes to one.
TEST_F(CliTest, TilesAWideSourceUnderALowOpenFileLimit) {
  // 12800 pixels in tiles of 128 make 100 tiles in one row, well above the 40 files the shell
  // allows the process. A run that held one open file per tile would fail here.
  const std::string source = Source(128 * 100, 1);
  const CliRun run = Cli({source, "--viewer", "none", "-t", "128", "--levels", "tiles"}, "ulimit -n 40; ");
  EXPECT_EQ(run.Exit, 0) << run.Err;
  EXPECT_TRUE(fs::exists(scratch / "img"));
}

TEST_F(CliTest, CtrlCStopsTheRun) {
  // 20000 rows make 79 rows of tiles, so that the run is still busy when the signal arrives.
  const std::string source = Source(256, 20000);
  const pid_t pid = Start({source, "--viewer", "none"});
  // Waits until the export has begun. A signal sent straight after the start could arrive before
  // the program is ready to handle it, and would end it without a status line.
  testing::WaitForText(scratch / "stdout", "Exporting row");
  kill(pid, SIGINT);
  const CliRun run = Finish(pid);

  // 128 plus 2, the number of SIGINT: the status a shell reports for a program stopped this way.
  EXPECT_EQ(run.Exit, 130);
  EXPECT_EQ(LastLine(run.Out).rfind("Tiling aborted. Elapsed time : ", 0), 0u) << run.Out;
  EXPECT_NE(run.Err.find("Ctrl-C"), std::string::npos);
  // It says what it leaves, as the window does.
  int64_t tiles = 0;
  // The comparison counts as 1 or 0, so this adds up the JPEG tiles alone. The status line must
  // agree with what is really in the folder, however far the run came.
  for (const auto& entry : fs::directory_iterator(scratch / "img")) tiles += entry.path().extension() == ".jpg";
  // (None, when the stop came before the first tile was written.)
  const std::string left = tiles == 0
                               ? ". Stopped: no tile written"
                               : ". Stopped: " + FormatThousands(tiles) + " tiles kept in " + scratch / "" + " (";
  EXPECT_NE(LastLine(run.Out).find(left), std::string::npos) << run.Out;
  // Wherever the run stopped, the strips of the band it was in went with it.
  for (const auto& entry : fs::directory_iterator(scratch / "img")) EXPECT_NE(entry.path().extension(), ".raw");
}

// A file name is bytes, an escape sequence among them: what the program prints shows it escaped,
// whether it names a missing file, a source of several or a refused option.
TEST_F(CliTest, ControlCharactersInNamesReachTheTerminalEscaped) {
  // The literal is split because a hex escape takes all the hex digits that follow: "\x9B2" would
  // be read as one escape too large for a char. The name holds an escape sequence, a lone 0x9B,
  // the same control character as the UTF-8 pair C2 9B, and a carriage return.
  const std::string name =
      "red\x1B[31m\x9B"
      "2J\xC2\x9Bx\r.kro";
  const std::string shown = "red\\x1B[31m\\x9B2J\\xC2\\x9Bx\\x0D";
  const std::string source = Source(64, 64, name);
  const std::vector<std::vector<std::string>> cases = {
      {scratch / ("missing" + name)},
      {source, Source(64, 64, "plain.kro"), "-o", scratch / "several"},
      {source, "--viewer", name},
  };
  for (const auto& args : cases) {
    const CliRun run = Cli(args);
    // Both streams together, because the name turns up on standard error when something is refused
    // and on standard output when the source is tiled.
    const std::string printed = run.Out + run.Err;
    SCOPED_TRACE(printed);
    EXPECT_NE(printed.find(shown), std::string::npos);
    // The cast matters where char is signed: a byte such as 0x9B would be negative there and be
    // taken for a control character below 0x20. Newlines are let through, as the program's own
    // lines end with them.
    for (const char c : printed) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << int(c);
    EXPECT_EQ(printed.find("\x9B"), std::string::npos);
  }
}

// A line break in a name or an argument is shown escaped like any control character: none can end a
// line and print one that looks like the program's own, a completion or the page path scripts read last.
TEST_F(CliTest, ALineBreakInANameCannotForgeALine) {
  const std::string forged = "Tiling completed. 999 tiles created";
  const std::string fake = "/elsewhere/PanoJS.html";
  const std::string source = Source(64, 64, "pic\n" + forged + "\n.kro");
  const std::vector<std::vector<std::string>> cases = {
      {source, "-o", scratch / ("out\n" + forged + "\n" + fake + "\nx")},
      {source, Source(64, 64, "plain.kro"), "-o", scratch / "several"},
      {source, "--viewer", "x\n" + forged},
  };
  for (const auto& args : cases) {
    const CliRun run = Cli(args);
    SCOPED_TRACE(run.Out + run.Err);
    // The refused viewer is a usage error, while the other two runs complete in spite of the
    // names: escaping changes what is shown, not what is read or written.
    EXPECT_EQ(run.Exit, args[1] == "--viewer" ? 2 : 0);
    for (const std::string& printed : {run.Out, run.Err}) {
      std::istringstream lines(printed);
      for (std::string line; std::getline(lines, line);) {
        // Splitting the output at its real newlines gives the lines a script would see. None may
        // start with the forged status or be the fake path; the text may still appear further
        // along in a line, after the escaped break.
        EXPECT_NE(line.rfind(forged, 0), 0u) << line;
        EXPECT_NE(line, fake);
      }
    }
    EXPECT_NE((run.Out + run.Err).find("\\x0A" + forged), std::string::npos);
  }
  // The page path is still one line and the last one. It ends with the true page name, after the
  // fake one that is part of the folder.
  EXPECT_NE(LastLine(Cli(cases[0]).Out).find("\\x0A" + fake + "\\x0Ax/PanoJS.html"), std::string::npos);
}

// Among several sources, a .raw of the wrong size is one source that failed, said by its name, not bad
// usage: the others are tiled by then.
TEST_F(CliTest, AMisSizedRawAmongSeveralIsAFailedSourceNamedInItsError) {
  const std::string raw = scratch / "flat.raw";
  testing::WriteRaw(raw, 300, 200, 8, Grey);
  const std::string good = Source(64, 64, "good.kro");
  // The second, empty list stands for a run without --raw-size at all. Alone, such a source is a
  // usage error with status 2, as RawSourcesNeedTheirExactSize checks; among several it must give
  // 1.
  for (const std::vector<std::string>& size : {std::vector<std::string>{"--raw-size", "300x199"}, {}}) {
    testing::ScratchFolder out;
    std::vector<std::string> args = {good, raw, "--viewer", "none", "-o", out.Path()};
    args.insert(args.end(), size.begin(), size.end());
    const CliRun run = Cli(args);
    SCOPED_TRACE(run.Err);
    EXPECT_EQ(run.Exit, 1);
    // The message has to start with the source's full path, since with several sources nothing
    // else would tell which one it is about.
    EXPECT_EQ(run.Err.rfind(raw + ": ", 0), 0u);
    EXPECT_TRUE(fs::exists(out / "good/img/good_00000_00000_00000.jpg"));
  }
}

// libtiff's complaint about a header entry while the file is opened is no reason for a row that
// cannot be read later.
TEST_F(CliTest, ARowThatCannotBeReadIsNotBlamedOnAnEarlierTiffComplaint) {
  const std::string source = scratch / "pano.tif";
  ASSERT_TRUE(testing::WriteTiff(
      source, {.Width = 64, .Height = 64, .Compression = COMPRESSION_ADOBE_DEFLATE, .RowsPerStrip = 8}, Grey));
  // The planar configuration's entry becomes tag 768, an ASCII text longer than the file: libtiff
  // says so when it reads the header, and goes on. The last strip's compressed data is spoilt.
  std::vector<uint8_t> bytes = testing::ReadBytes(source);
  // "II" at the start marks a little-endian TIFF. The offsets below are read in that order, so the
  // test stops if the file was written in the other one.
  ASSERT_EQ(bytes[0], 'I');
  const auto at32 = [&](std::size_t at) {
    // The highest byte is widened to unsigned first: as an int, a value of 128 or more shifted by
    // 24 would run into the sign bit.
    return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24);
  };
  const std::size_t directory = at32(4);
  // Bytes 4 to 7 of the file give the offset of the directory, which starts with a 16-bit count of
  // its entries. Four bytes are read and the upper two masked off; the tags below are read the
  // same way.
  const uint32_t entries = at32(directory) & 0xFFFF;
  int patched = 0;
  for (std::size_t entry = directory + 2; entry < directory + 2 + entries * 12u; entry += 12) {
    const uint32_t tag = at32(entry) & 0xFFFF;
    if (tag == 284) {
      // Little-endian fields of one 12-byte entry: tag 0x0300 = 768, type 2 for ASCII, a count of
      // 0x0FFFFFFF, about 268 million characters, and their offset 8.
      const uint8_t replacement[12] = {0x00, 0x03, 2, 0, 0xFF, 0xFF, 0xFF, 0x0F, 8, 0, 0, 0};
      std::copy(std::begin(replacement), std::end(replacement), bytes.begin() + static_cast<std::ptrdiff_t>(entry));
      ++patched;
    } else if (tag == 273) {  // StripOffsets: eight LONGs in an array elsewhere
      // 64 rows in strips of 8 make 8 strips. Their offsets do not fit in the entry, so its last
      // field points to the array, and element 7 of that leads to the last strip.
      ASSERT_EQ(at32(entry + 4), 8u);
      const std::size_t last = at32(at32(entry + 8) + 7 * 4);
      // Overwrites the start of the compressed data, where the zlib header is, so this strip
      // cannot be decompressed while the seven before it stay readable.
      for (int i = 0; i < 4; ++i) bytes[last + i] = 0xFF;
      ++patched;
    }
  }
  // Both entries must have been found. If one were missed, the file would lack the early complaint
  // or the damage, and the test would no longer show what it is for.
  ASSERT_EQ(patched, 2);
  testing::WriteBytes(source, bytes);

  const CliRun run = Cli({source, "--viewer", "none"});
  EXPECT_EQ(run.Exit, 1);
  EXPECT_NE(run.Err.find(" cannot be read: "), std::string::npos) << run.Err;
  // The reason after the colon must belong to the row. TIFFFetchNormalTag is the libtiff function
  // that complains about the directory entry, so its name there would mean that an old message was
  // kept and reused.
  EXPECT_EQ(run.Err.find("cannot be read: TIFFFetchNormalTag"), std::string::npos) << run.Err;
}

}  // namespace
}  // namespace pyratile
