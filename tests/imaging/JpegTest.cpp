/*
 * Exercises JPEG saving and loading through real files, each test in its own ScratchFolder. Output
 * is checked by decoding it again, by reading its markers, and by comparing it byte for byte with
 * a direct libjpeg encoding. Input that is no JPEG must load as an empty image, while a JPEG that
 * breaks off or is corrupt must raise ImagingError. Encoders and decoders are reused within a test
 * to show that one call leaves nothing behind that affects the next.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <cstdio>

#include "imaging/Jpeg.h"
#include "tests/imaging/CodecImages.h"
#include "tests/support/SourceFixtures.h"

namespace pyratile {
namespace {

using ::testing::HasSubstr;
using testing::LargestDifference;
using testing::Ramps;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

TEST(Jpeg, RoundTripKeepsSizeAndColours) {
  ScratchFolder folder;
  // 37 x 19 is no multiple of the 8 or 16 pixel blocks, so edge blocks are partly filled; the
  // one-pixel sides take that to its limit.
  for (const auto& [width, height] : {std::pair{37u, 19u}, {1u, 150u}, {300u, 1u}, {1u, 1u}}) {
    const RgbImage image = Ramps(width, height);
    const std::string path = folder / "tile.jpg";
    SaveJpeg(image, path, 95);
    const RgbImage loaded = LoadJpeg(path);
    ASSERT_EQ(loaded.Width, width);
    ASSERT_EQ(loaded.Height, height);
    EXPECT_LE(LargestDifference(image, loaded), 8) << width << " x " << height;
  }
}

TEST(Jpeg, WritesBaselineJfifWithThreeComponentsAtTheGivenQuality) {
  ScratchFolder folder;
  const RgbImage image = Ramps(64, 48);
  SaveJpeg(image, folder / "q5.jpg", 5);
  SaveJpeg(image, folder / "q100.jpg", 100);
  const std::vector<uint8_t> bytes = ReadBytes(folder / "q100.jpg");
  ASSERT_GT(bytes.size(), 20u);
  // The start marker, the APP0 marker and its length take two bytes each, so the identifier starts
  // at byte 6. The explicit length 5 keeps its closing zero.
  EXPECT_EQ(std::string(bytes.begin() + 6, bytes.begin() + 11), std::string("JFIF\0", 5));
  bool baseline = false;
  // The bound keeps bytes[i + 9] readable. From the marker FF C0 come two bytes of length, one of
  // precision, two each of height and width, then the component count at offset 9.
  for (std::size_t i = 0; i + 9 < bytes.size(); ++i) {
    ASSERT_FALSE(bytes[i] == 0xFF && bytes[i + 1] == 0xC2) << "progressive frame";
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
      baseline = true;
      EXPECT_EQ(bytes[i + 9], 3) << "component count";
      break;
    }
  }
  EXPECT_TRUE(baseline);
  EXPECT_LT(ReadBytes(folder / "q5.jpg").size() * 2, bytes.size());
}

// libjpeg's own encoding of image at its defaults, quality scaled with baseline tables forced, and each
// component sampled 1 x 1 where full: what the tiles must be, byte for byte.
std::vector<uint8_t> LibjpegEncoding(const RgbImage& image, int quality, bool full) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  // With a null buffer libjpeg allocates its own and enlarges it as needed; the caller has to free
  // it.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = image.Width;
  info.image_height = image.Height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // Needs in_color_space to be set already, and resets quality and sampling, so both are adjusted
  // only afterwards.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  // The defaults sample luma 2 x 2 and chroma 1 x 1. Lowering luma to 1 x 1 makes all three equal,
  // which is 4:4:4.
  if (full) info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.Row(info.next_scanline));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // buffer and size are final only once jpeg_finish_compress has run, and jpeg_destroy_compress
  // leaves the buffer allocated.
  std::vector<uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

TEST(Jpeg, ChromaIsLibjpegsSubsamplingByDefaultAndFullOnRequest) {
  ScratchFolder folder;
  const RgbImage image = Ramps(45, 29);
  // One encoder does both saves, so the second also shows that the chroma choice applies per call.
  JpegEncoder encoder;
  encoder.Save(image, folder / "default.jpg", 85);
  encoder.Save(image, folder / "444.jpg", 85, Chroma::Full444);
  EXPECT_EQ(ReadBytes(folder / "default.jpg"), LibjpegEncoding(image, 85, false));
  EXPECT_EQ(ReadBytes(folder / "444.jpg"), LibjpegEncoding(image, 85, true));
}

TEST(Jpeg, FullChromaKeepsColoursOfOnePixelLinesThatSubsamplingBlends) {
  // Red and blue columns, one pixel wide: 4:2:0 gives each pair of them one colour between the two.
  RgbImage lines = MakeCanvas(32, 16);
  for (uint32_t y = 0; y < lines.Height; ++y)
    for (uint32_t x = 0; x < lines.Width; ++x) lines.Row(y)[x * 3 + (x % 2 == 0 ? 0 : 2)] = 255;
  ScratchFolder folder;
  JpegEncoder encoder;
  encoder.Save(lines, folder / "420.jpg", 95, Chroma::Subsampled420);
  encoder.Save(lines, folder / "444.jpg", 95, Chroma::Full444);
  EXPECT_LE(LargestDifference(LoadJpeg(folder / "444.jpg"), lines), 40);
  // Red has Cb 85 and Cr 255, blue Cb 255 and Cr 107; their mean is 170 and 181. With red's luma
  // of 76 that decodes to a blue value near 150 instead of 0, well over 100.
  EXPECT_GE(LargestDifference(LoadJpeg(folder / "420.jpg"), lines), 100);
}

TEST(Jpeg, SaveReplacesAnExistingFileAndAnEmptyImageWritesNothing) {
  ScratchFolder folder;
  const std::string path = folder / "tile.jpg";
  // The old file is far larger than the new one. A decoder stops at the end marker and would not
  // notice leftover bytes, so the file size is checked too.
  WriteBytes(path, std::vector<uint8_t>(100000, 7));
  SaveJpeg(Ramps(8, 8), path, 80);
  EXPECT_EQ(LoadJpeg(path).Width, 8u);
  EXPECT_LT(std::filesystem::file_size(path), 100000u);

  SaveJpeg(RgbImage{}, folder / "empty.jpg", 80);
  EXPECT_FALSE(std::filesystem::exists(folder / "empty.jpg"));
}

TEST(Jpeg, WhatIsNotAJpegLoadsAsAnEmptyImage) {
  ScratchFolder folder;
  WriteBytes(folder / "text.jpg", {'h', 'e', 'l', 'l', 'o'});
  WriteBytes(folder / "nothing.jpg", {});
  WriteBytes(folder / "one-byte.jpg", {0xFF});
  // On Linux a folder can be opened for reading and fails only at the first read, unlike the
  // missing file.
  std::filesystem::create_directory(folder / "folder.jpg");
  for (const char* name : {"text.jpg", "nothing.jpg", "one-byte.jpg", "folder.jpg", "missing.jpg"}) {
    EXPECT_TRUE(LoadJpeg(folder / name).Empty()) << name;
  }
}

TEST(Jpeg, LoadingIntoAnImageReusedFromLargerOnesGivesWhatAFreshLoadGives) {
  ScratchFolder folder;
  SaveJpeg(Ramps(96, 80), folder / "large.jpg", 90);
  SaveJpeg(Ramps(37, 19), folder / "small.jpg", 90);
  WriteBytes(folder / "text.jpg", {'h', 'i'});
  JpegDecoder decoder;
  RgbImage image;
  // The order shrinks the image, empties it, grows it again and empties it once more, so stale
  // size or pixels would show up against the fresh load.
  for (const char* name : {"large.jpg", "small.jpg", "missing.jpg", "large.jpg", "text.jpg", "small.jpg"}) {
    decoder.Load(folder / name, image);
    const RgbImage fresh = LoadJpeg(folder / name);
    EXPECT_EQ(image.Width, fresh.Width) << name;
    EXPECT_EQ(image.Height, fresh.Height) << name;
    EXPECT_EQ(image.Pixels, fresh.Pixels) << name;
  }
}

TEST(Jpeg, AJpegThatFailsToDecodeRaisesAnErrorNamingTheFile) {
  ScratchFolder folder;
  SaveJpeg(Ramps(64, 64), folder / "whole.jpg", 90);
  std::vector<uint8_t> whole = ReadBytes(folder / "whole.jpg");
  const std::vector<uint8_t> truncated(whole.begin(), whole.begin() + whole.size() / 2);
  // FF D8 is the JPEG start marker, so this counts as a JPEG that fails to decode, not as a file
  // of another kind.
  std::vector<uint8_t> garbage = {0xFF, 0xD8};
  garbage.resize(400, 0x5A);
  WriteBytes(folder / "truncated.jpg", truncated);
  WriteBytes(folder / "garbage.jpg", garbage);

  JpegDecoder decoder;  // one decoder throughout: a failure must leave it usable
  for (const char* name : {"truncated.jpg", "garbage.jpg"}) {
    const std::string path = folder / name;
    try {
      (void)decoder.Load(path);
      ADD_FAILURE() << name << " decoded";
    } catch (const ImagingError& error) {
      EXPECT_THAT(error.what(), HasSubstr(path));
    }
    EXPECT_EQ(decoder.Load(folder / "whole.jpg").Width, 64u);
  }
}

TEST(Jpeg, AnUnwritablePathRaisesAnErrorNamingThePathAndReason) {
  ScratchFolder folder;
  WriteBytes(folder / "file", {1});
  // The parent of this path is a regular file, so opening it fails with ENOTDIR.
  const std::string path = folder / "file" + std::string(1, '/') + "tile.jpg";
  JpegEncoder encoder;
  try {
    encoder.Save(Ramps(8, 8), path, 80);
    ADD_FAILURE() << "saved below a file";
  } catch (const ImagingError& error) {
    EXPECT_THAT(error.what(), HasSubstr(path));
    EXPECT_THAT(error.what(), HasSubstr(std::strerror(ENOTDIR)));
  }
  // The same encoder must still write a complete file after the failed save.
  encoder.Save(Ramps(8, 8), folder / "after.jpg", 80);
  EXPECT_EQ(LoadJpeg(folder / "after.jpg").Height, 8u);
}

}  // namespace
}  // namespace pyratile
