/*
 * Checks tiles written by TileEncoder and read back by TileDecoder, running one set of cases for
 * JPEG and again for WebP, then the format names and the WebP coder alone. Most cases save a
 * generated image to a scratch folder, load it through the fixture's decoder and compare. Pixels
 * measured against the source may differ by 8 a channel, because the coding is lossy; two decodes
 * of one file must agree exactly. A decoder is used in the order Open, then DecodeInto, and both
 * coders must stay usable after an error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "imaging/TileCodec.h"
#include "tests/imaging/CodecImages.h"
#include "tests/support/SourceFixtures.h"

namespace pyratile {
namespace {

using ::testing::HasSubstr;
using testing::LargestDifference;
using testing::OtherFormat;
using testing::Ramps;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

// Every format keeps the contract of the JPEG coder; each case runs once per format.
class TileCodec : public ::testing::TestWithParam<TileFormat> {
 protected:
  TileFormat Format() const { return GetParam(); }
  // The tolerance of 8 used below is meant for this default quality of 90; only QualityIsPassedOn
  // asks for others.
  TileOptions Options(int quality = 90) const { return {.Format = Format(), .Quality = quality}; }
  std::string Tile(const std::string& name) const { return folder_ / (name + std::string(TileExtension(Format()))); }

  // Goes through the fixture's one decoder, so whatever an earlier Open or failed decode left
  // behind is still there.
  RgbImage Load(const std::string& path) { return testing::LoadTile(decoder_, path, Format()); }

  // GoogleTest builds a new fixture for each test. The folder is declared first and so destroyed
  // last, after the coders.
  ScratchFolder folder_;
  TileEncoder encoder_;
  TileDecoder decoder_;
};

// No side longer than 1 is a multiple of 8, the side of a JPEG block, so the last blocks are only
// partly filled by the picture.
TEST_P(TileCodec, RoundTripKeepsSizeAndColoursAtAwkwardSizes) {
  for (const auto& [width, height] : {std::pair{1u, 1u}, {1u, 300u}, {257u, 3u}, {513u, 300u}}) {
    const RgbImage image = Ramps(width, height);
    encoder_.Save(image, Tile("tile"), Options());
    const RgbImage loaded = Load(Tile("tile"));
    ASSERT_EQ(loaded.Width, width);
    ASSERT_EQ(loaded.Height, height);
    EXPECT_LE(LargestDifference(image, loaded), 8) << width << " x " << height;
  }
}

TEST_P(TileCodec, PaddingWidensAndHeightensASmallerTileByRepeatingItsLastColumnAndRow) {
  TileOptions options = Options();
  options.PadTo = 32;
  // In turn: both sides padded, only the width, only the height, both again, neither, and 40 x 3,
  // which must come back as 40 x 32.
  for (const auto& [width, height] : {std::pair{1u, 1u}, {5u, 32u}, {32u, 7u}, {9u, 20u}, {32u, 32u}, {40u, 3u}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const RgbImage image = Ramps(width, height);
    encoder_.Save(image, Tile("tile"), options);
    const RgbImage loaded = Load(Tile("tile"));
    // Never cut: a side larger than the padding stays.
    ASSERT_EQ(loaded.Width, std::max(width, 32u));
    ASSERT_EQ(loaded.Height, std::max(height, 32u));
    RgbImage expected;
    RepeatEdgesInto(image, loaded.Width, loaded.Height, expected);
    EXPECT_LE(LargestDifference(expected, loaded), 8);
    // The repeated part is the last column and row, not black or the first ones.
    const uint8_t* last = image.Row(height - 1) + (width - 1) * 3;
    // Pixels take 3 bytes. For 5 x 32 this compares column 31 of the loaded row 31 with column 4
    // of the source, without relying on RepeatEdgesInto.
    const uint8_t* corner = loaded.Row(loaded.Height - 1) + (loaded.Width - 1) * 3;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(corner[c], last[c], 8);
  }
}

TEST_P(TileCodec, DecodeIntoPlacesTheImageAtItsCornerClippedToTheTarget) {
  // 37 x 19 in a target of 50 x 30: at 13, 11 it ends exactly at the corner (13 + 37 = 50, 11 + 19
  // = 30), at 30, 4 only 20 columns fit, and at 40, 29 only 10 pixels of one row.
  const RgbImage image = Ramps(37, 19);
  encoder_.Save(image, Tile("tile"), Options());
  const RgbImage decoded = Load(Tile("tile"));
  struct Case {
    uint32_t X, Y;
  };
  // Flush with the bottom-right corner, across the right and the bottom edges, and wholly outside.
  for (const Case& c : {Case{0, 0}, {13, 11}, {30, 4}, {5, 25}, {40, 29}, {50, 0}, {0, 30}}) {
    // The fill of 7 makes a write outside the clipped rectangle show up in the comparison.
    RgbImage target = MakeCanvas(50, 30, 7);
    RgbImage expected = target;
    CopyRect(decoded, expected, c.X, c.Y);
    decoder_.Open(Tile("tile"), Format());
    decoder_.DecodeInto(target, c.X, c.Y);
    EXPECT_EQ(target.Pixels, expected.Pixels) << c.X << ", " << c.Y;
  }
}

TEST_P(TileCodec, AnOpenedFileIsForgottenByTheNextOpen) {
  encoder_.Save(Ramps(20, 10), Tile("first"), Options());
  encoder_.Save(Ramps(9, 14), Tile("second"), Options());
  decoder_.Open(Tile("first"), Format());  // never decoded
  // The two tiles differ in width and height, so a size or a pending decode kept from the first
  // would be noticed.
  const ImageSize size = decoder_.Open(Tile("second"), Format());
  EXPECT_EQ(size.Width, 9u);
  EXPECT_EQ(size.Height, 14u);
  RgbImage target = MakeCanvas(9, 14);
  decoder_.DecodeInto(target, 0, 0);
  EXPECT_EQ(target.Pixels, Load(Tile("second")).Pixels);
}

// A file that is not such a tile is no error: Open answers 0 x 0 and the DecodeInto after it
// leaves the target as it was. A damaged tile raises instead, as the next test shows.
TEST_P(TileCodec, WhatIsNotATileOfTheFormatOpensAsNothing) {
  // A whole, valid tile of the other format, under a name without an extension, so only its
  // content can tell them apart.
  TileEncoder().Save(Ramps(8, 8), folder_ / "other", {.Format = OtherFormat(Format())});
  WriteBytes(folder_ / "text", {'h', 'e', 'l', 'l', 'o'});
  WriteBytes(folder_ / "nothing", {});
  // Both stop inside the signature: a JPEG starts with two bytes, and a WebP needs its WEBP mark
  // after RIFF and the length.
  WriteBytes(folder_ / "magic-only",
             Format() == TileFormat::Jpeg ? std::vector<uint8_t>{0xFF} : std::vector<uint8_t>{'R', 'I', 'F', 'F'});
  std::filesystem::create_directory(folder_ / "folder");
  for (const char* name : {"other", "text", "nothing", "magic-only", "folder", "missing"}) {
    const ImageSize size = decoder_.Open(folder_ / name, Format());
    EXPECT_EQ(size.Width, 0u) << name;
    EXPECT_EQ(size.Height, 0u) << name;
    RgbImage target = MakeCanvas(4, 4, 7);
    decoder_.DecodeInto(target, 0, 0);
    EXPECT_EQ(target.Pixels, MakeCanvas(4, 4, 7).Pixels) << name;
  }
}

TEST_P(TileCodec, ATileThatFailsToDecodeRaisesAnErrorNamingTheFile) {
  encoder_.Save(Ramps(64, 64), Tile("whole"), Options());
  const std::vector<uint8_t> whole = ReadBytes(Tile("whole"));
  // Broken past the header, and in the header itself: the magic bytes kept, the rest garbage.
  WriteBytes(Tile("truncated"), std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2));
  std::vector<uint8_t> garbage(whole.begin(), whole.begin() + 12);
  garbage.resize(400, 0x5A);
  // The 12 bytes kept are what a WebP needs to be recognised: RIFF, the length and WEBP. A JPEG
  // needs only its first 2, so the other 10 go and garbage follows directly.
  if (Format() == TileFormat::Jpeg) garbage.erase(garbage.begin() + 2, garbage.begin() + 12);
  WriteBytes(Tile("garbage"), garbage);

  for (const char* name : {"truncated", "garbage"}) {  // one decoder throughout: a failure leaves it usable
    const std::string path = Tile(name);
    try {
      (void)Load(path);
      ADD_FAILURE() << name << " decoded";
    } catch (const ImagingError& error) {
      EXPECT_THAT(error.what(), HasSubstr(path));
    }
    EXPECT_EQ(Load(Tile("whole")).Width, 64u) << "after " << name;
  }
}

TEST_P(TileCodec, SaveReplacesAFileWholeAndAnEmptyImageWritesNothing) {
  // Far longer than an 8 x 8 tile, so a save that wrote over the start without replacing the file
  // would leave the size at 100000.
  WriteBytes(Tile("tile"), std::vector<uint8_t>(100000, 7));
  encoder_.Save(Ramps(8, 8), Tile("tile"), Options());
  EXPECT_EQ(Load(Tile("tile")).Width, 8u);
  EXPECT_LT(std::filesystem::file_size(Tile("tile")), 100000u);

  encoder_.Save(RgbImage{}, Tile("empty"), Options());
  EXPECT_FALSE(std::filesystem::exists(Tile("empty")));
}

TEST_P(TileCodec, AnUnwritablePathRaisesAnErrorNamingThePathAndReason) {
  WriteBytes(folder_ / "file", {1});
  // A regular file used as a folder fails with ENOTDIR even for root, whom missing permissions
  // would not stop.
  const std::string path = folder_ / "file" + std::string(1, '/') + "tile";
  try {
    encoder_.Save(Ramps(8, 8), path, Options());
    ADD_FAILURE() << "saved below a file";
  } catch (const ImagingError& error) {
    EXPECT_THAT(error.what(), HasSubstr(path));
    EXPECT_THAT(error.what(), HasSubstr(std::strerror(ENOTDIR)));
  }
  // The same encoder must still save after the failure.
  encoder_.Save(Ramps(8, 8), Tile("after"), Options());
  EXPECT_EQ(Load(Tile("after")).Height, 8u);
}

TEST_P(TileCodec, QualityIsPassedOn) {
  const RgbImage image = Ramps(64, 48);
  encoder_.Save(image, Tile("q5"), Options(5));
  encoder_.Save(image, Tile("q100"), Options(100));
  // Were the quality ignored, both files would have the same size; the factor of 2 demands a clear
  // difference.
  EXPECT_LT(std::filesystem::file_size(Tile("q5")) * 2, std::filesystem::file_size(Tile("q100")));
}

// The format's name ends each test's name, as in Formats/TileCodec.QualityIsPassedOn/jpg, so it
// must be unique and hold nothing GoogleTest refuses there, such as a dot.
INSTANTIATE_TEST_SUITE_P(Formats, TileCodec, ::testing::Values(TileFormat::Jpeg, TileFormat::Webp),
                         [](const auto& info) { return std::string(TileFormatName(info.param)); });

TEST(TileFormat, NamesAndExtensions) {
  EXPECT_EQ(TileExtension(TileFormat::Jpeg), ".jpg");
  EXPECT_EQ(TileExtension(TileFormat::Webp), ".webp");
  EXPECT_EQ(TileFormatName(TileFormat::Jpeg), "jpg");
  EXPECT_EQ(TileFormatName(TileFormat::Webp), "webp");
}

TEST(Webp, WritesALossyWebpFile) {
  ScratchFolder folder;
  WebpEncoder().Save(Ramps(30, 20), folder / "tile.webp", 80);
  const std::vector<uint8_t> bytes = ReadBytes(folder / "tile.webp");
  // The checks below read up to byte 15, so a shorter file must end the test here.
  ASSERT_GE(bytes.size(), 16u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  // The trailing space matters: a lossless file has VP8L here and an extended one VP8X.
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WEBPVP8 ");  // the lossy bitstream
  // The RIFF size: the whole file but the 8 bytes of its own header.
  EXPECT_EQ(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24, int(bytes.size() - 8));
}

TEST(Webp, AnImageLargerThanWebpHoldsRaisesAnErrorNamingTheFile) {
  ScratchFolder folder;
  WebpEncoder encoder;
  // One side at a time goes one past the limit, with the other at 1 to keep the canvas small.
  for (const auto& [width, height] : {std::pair{kWebpLongestSide + 1, 1u}, {1u, kWebpLongestSide + 1}}) {
    const std::string path = folder / "wide.webp";
    try {
      encoder.Save(MakeCanvas(width, height), path, 80);
      ADD_FAILURE() << width << " x " << height << " saved";
    } catch (const ImagingError& error) {
      EXPECT_THAT(error.what(), HasSubstr(path));
      EXPECT_THAT(error.what(), HasSubstr("16383"));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  // The limit itself is still allowed, and the encoder that refused twice must save it.
  encoder.Save(MakeCanvas(kWebpLongestSide, 1), folder / "widest.webp", 80);
  EXPECT_EQ(WebpDecoder().Load(folder / "widest.webp").Width, kWebpLongestSide);
}

}  // namespace
}  // namespace pyratile
