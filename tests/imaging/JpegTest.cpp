#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "imaging/Jpeg.h"
#include "tests/support/SourceFixtures.h"

namespace pyratile {
namespace {

using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;
using ::testing::HasSubstr;

// Smooth colour ramps: what JPEG keeps well, so a round trip stays close.
RgbImage Ramps(uint32_t width, uint32_t height) {
  RgbImage image = MakeCanvas(width, height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* pixel = image.Row(y) + x * 3;
      pixel[0] = uint8_t(40 + 160 * x / width);
      pixel[1] = uint8_t(200 - 150 * y / height);
      pixel[2] = 90;
    }
  }
  return image;
}

int LargestDifference(const RgbImage& a, const RgbImage& b) {
  int largest = 0;
  for (std::size_t i = 0; i < a.Pixels.size(); ++i) largest = std::max(largest, std::abs(a.Pixels[i] - b.Pixels[i]));
  return largest;
}

TEST(Jpeg, RoundTripKeepsSizeAndColours) {
  ScratchFolder folder;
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
  EXPECT_EQ(std::string(bytes.begin() + 6, bytes.begin() + 11), std::string("JFIF\0", 5));
  bool baseline = false;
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

TEST(Jpeg, SaveReplacesAnExistingFileAndAnEmptyImageWritesNothing) {
  ScratchFolder folder;
  const std::string path = folder / "tile.jpg";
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
  const std::string path = folder / "file" + std::string(1, '/') + "tile.jpg";
  JpegEncoder encoder;
  try {
    encoder.Save(Ramps(8, 8), path, 80);
    ADD_FAILURE() << "saved below a file";
  } catch (const ImagingError& error) {
    EXPECT_THAT(error.what(), HasSubstr(path));
    EXPECT_THAT(error.what(), HasSubstr(std::strerror(ENOTDIR)));
  }
  encoder.Save(Ramps(8, 8), folder / "after.jpg", 80);
  EXPECT_EQ(LoadJpeg(folder / "after.jpg").Height, 8u);
}

}  // namespace
}  // namespace pyratile
