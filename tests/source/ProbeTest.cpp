/*
 * Checks what probing a KRO, raw or TIFF file leaves behind: the fields of velmar_.Info and the
 * messages shown to the user. Each case writes a file, mostly with one property changed, calls the
 * probe for its format and compares both. The source object and the message recorder live as long
 * as a test, so loops empty the recorder before each probe, and some set Valid to true first to
 * see it withdrawn. Around the TIFF probes the open descriptors are counted too, so that a handle
 * left open on success or on failure is noticed.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <optional>

#include "source/VelmarManager.h"
#include "source/VelmarUtils.h"
#include "tests/source/RecordingMessages.h"
#include "tests/support/SourceFixtures.h"

namespace pyratile {
namespace {

using namespace pyratile::testing;
using Texts = std::vector<std::string>;

// These texts are compared in full with what the probes show, so a change of wording there has to
// be repeated here.
constexpr const char* kHeaderError = "KRO Header error";
constexpr const char* kBitsError = "The image must be 8 or 16 bits";
constexpr const char* kKroChannels = "The number of color channels must be 4";
constexpr const char* kTiffChannels = "The number of color channels must be 3 or 4";
constexpr const char* kZeroSize = "Height or Width = 0";
constexpr const char* kNotTiff = "The file cannot be opened as a TIFF image";
// The second half of a refusal, appended to the part that names the file and its depth. It is a
// std::string so that + can join it to a literal.
const std::string kSupportedDepths =
    "; Pyratile reads TIFF images of 8 or 16 bits per sample, 32-bit floating point (RGB, grey or CMYK), and grey or "
    "palette images of 1, 2 or 4 bits";

// Counts the entries that Linux lists for this process. The descriptor that the listing itself
// opens is included each time, so a single count is one too high, but two counts can be compared.
std::size_t OpenDescriptorCount() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

class ProbeTest : public SourceTest {
 protected:
  ScratchFolder folder_;
  TVelmar velmar_;
  // Texts grows with each message and is not emptied by a probe, hence the clear() in the loops.
  RecordingMessages messages_;
};

TEST_F(ProbeTest, KroHeaderChecksRunInOrder) {
  const auto header = [](KroHeader h) { return KroHeaderBytes(h); };
  // A sound header has 20 bytes, so taking one away leaves it just too short.
  auto nineteen = header({.Width = 2, .Height = 2});
  nineteen.pop_back();
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    // At most one message is expected per file. The header with 12 bits and 3 channels breaks two
    // rules and must name only the bits, which shows that the depth is checked before the
    // channels.
    Texts messages;
  } cases[] = {
      {"19 bytes", nineteen, {kHeaderError}},
      {"lower-case magic", header({.Magic = "kro", .Width = 2, .Height = 2}), {kHeaderError}},
      {"version 2", header({.Version = 2, .Width = 2, .Height = 2}), {kHeaderError}},
      {"12 bits and 3 channels", header({.Width = 2, .Height = 2, .Bits = 12, .Channels = 3}), {kBitsError}},
      {"3 channels", header({.Width = 2, .Height = 2, .Channels = 3}), {kKroChannels}},
      {"width 0", header({.Width = 0, .Height = 2}), {kZeroSize}},
      {"height 0", header({.Width = 2, .Height = 0}), {kZeroSize}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    velmar_.Info.FileName = folder_ / "bad.kro";
    WriteBytes(velmar_.Info.FileName, c.bytes);
    // Starts from true, so that a probe which returned early without touching the field would be
    // caught.
    velmar_.Info.Valid = true;
    messages_.Texts.clear();
    velmar_.ProbeKro(messages_);
    EXPECT_EQ(messages_.Texts, c.messages);
    EXPECT_FALSE(velmar_.Info.Valid);
    EXPECT_EQ(velmar_.Info.Kind, skKro);
    // The size is filled in for refused files as well: 19 for the header cut short, 20 for the
    // others.
    EXPECT_EQ(velmar_.Info.FileSize, static_cast<int64_t>(c.bytes.size()));
  }
}

TEST_F(ProbeTest, KroHeaderIsBigEndian) {
  velmar_.Info.FileName = folder_ / "wide.kro";
  auto bytes = KroHeaderBytes({.Width = 1, .Height = 3, .Bits = 16});
  // 256 reads as 65536 if its bytes are taken in the wrong order, so the width tells the two
  // apart. The field starts at byte 4 of the header.
  const uint8_t width256[] = {0x00, 0x00, 0x01, 0x00};
  std::copy(std::begin(width256), std::end(width256), bytes.begin() + 4);
  WriteBytes(velmar_.Info.FileName, bytes);
  // A header that claims more pixels than the file holds is refused, so the file is stretched to
  // fit the new width: 20 bytes of header and 256 x 3 pixels of 4 channels with 2 bytes each, 6164
  // in all.
  std::filesystem::resize_file(velmar_.Info.FileName, 20 + 256 * 3 * 8);
  velmar_.ProbeKro(messages_);
  EXPECT_TRUE(messages_.Texts.empty());
  EXPECT_TRUE(velmar_.Info.Valid);
  EXPECT_EQ(velmar_.Info.Width, 256u);
  EXPECT_EQ(velmar_.Info.Height, 3u);
  EXPECT_EQ(velmar_.Info.BitsPerChannel, 16);
  EXPECT_EQ(velmar_.Info.Channels, 4);
  EXPECT_EQ(velmar_.Info.BytesPerPixel, 8);

  // A second probe with the same object must replace what the first one found, here 8 bytes per
  // pixel by 4.
  WriteKro(velmar_.Info.FileName, 5, 2, 8, TestPattern);
  velmar_.ProbeKro(messages_);
  EXPECT_TRUE(velmar_.Info.Valid);
  EXPECT_EQ(velmar_.Info.BytesPerPixel, 4);
  EXPECT_EQ(velmar_.Info.FileSize, 20 + 5 * 2 * 4);
}

TEST_F(ProbeTest, KroHeaderMustDescribeNoMorePixelsThanTheFileHolds) {
  const struct {
    const char* name;
    KroHeader header;
    // The length that the file is given after its header is written. For 5 x 3 pixels of 8 bytes
    // the limit is 20 + 120 = 140: 139 is refused and 140 accepted, and bytes beyond the pixels do
    // no harm. In the largest case the number of pixels still fits in 64 bits, but 8 bytes for
    // each of them do not, and the file must be refused all the same.
    uint64_t fileSize;
    bool valid;
  } cases[] = {
      {"21 bytes for 19 million x 100 thousand", {.Width = 19000000, .Height = 100000, .Bits = 16}, 21, false},
      {"one byte short of the last row", {.Width = 5, .Height = 3, .Bits = 16}, 20 + 5 * 3 * 8 - 1, false},
      {"a product beyond 64 bits", {.Width = 0xFFFFFFFFu, .Height = 0xFFFFFFFFu, .Bits = 16}, 4096, false},
      {"exactly its pixels", {.Width = 5, .Height = 3, .Bits = 16}, 20 + 5 * 3 * 8, true},
      {"bytes to spare after them", {.Width = 5, .Height = 3, .Bits = 8}, 20 + 5 * 3 * 4 + 7, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    velmar_.Info.FileName = folder_ / "short.kro";
    WriteBytes(velmar_.Info.FileName, KroHeaderBytes(c.header));
    std::filesystem::resize_file(velmar_.Info.FileName, c.fileSize);
    messages_.Texts.clear();
    velmar_.ProbeKro(messages_);
    EXPECT_EQ(velmar_.Info.Valid, c.valid);
    if (c.valid) {
      EXPECT_TRUE(messages_.Texts.empty());
      continue;
    }
    ASSERT_EQ(messages_.Texts.size(), 1u);
    const std::string& text = messages_.Texts[0];
    // The beginning and the phrase near the end are checked separately, which leaves the number of
    // bytes between them out of the comparison.
    EXPECT_EQ(text.rfind("The KRO file " + velmar_.Info.FileName + " is damaged or cut short: its header describes " +
                             FormatThousands(c.header.Width) + " x " + FormatThousands(c.header.Height) + " pixels",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find(" bytes cannot hold"), std::string::npos) << text;
  }
}

TEST_F(ProbeTest, KroThatIsNotThere) {
  velmar_.Info.FileName = folder_ / "gone.kro";
  velmar_.ProbeKro(messages_);
  EXPECT_EQ(messages_.Texts, Texts{kHeaderError});
  EXPECT_FALSE(velmar_.Info.Valid);
  // A file that does not exist gets the same message as a bad header; the size of -1 tells it
  // apart from an empty one.
  EXPECT_EQ(velmar_.Info.FileSize, -1);
}

// Takes the place of the dialog: it returns the answer set beforehand and keeps the arguments it
// was called with, so that a test can check what the user would have been asked.
struct ScriptedRawPrompt : RawDimensionsPrompt {
  std::optional<RawDimensions> Answer;
  int64_t AskedSize = 0;
  int AskedLeft = 0;
  int AskedTop = 0;
  std::optional<RawDimensions> AskRawDimensions(int64_t fileSize, int left, int top) override {
    AskedSize = fileSize;
    AskedLeft = left;
    AskedTop = top;
    return Answer;
  }
};

TEST_F(ProbeTest, RawTakesTheDialogsAnswer) {
  velmar_.Info.FileName = folder_ / "pano.raw";
  // 4 x 3 pixels of 3 bytes make the 36 bytes that the prompt must be told. The same length fits
  // the answer of 2 x 3 pixels at 16 bits, 6 bytes each.
  WriteRaw(velmar_.Info.FileName, 4, 3, 8, TestPattern);
  const struct {
    const char* name;
    // No value stands for a cancelled dialog, which leaves the source invalid without any message.
    // In the answers that have one, the last member is true for 8 bits and false for 16.
    std::optional<RawDimensions> answer;
    Texts messages;
    bool valid;
    // For the answers that are refused these stay unused, because the loop moves on before
    // comparing them.
    uint8_t bits, bytesPerPixel;
  } cases[] = {
      {"cancelled", std::nullopt, {}, false, 0, 0},
      {"width 0", RawDimensions{0, 3, true}, {kZeroSize}, false, 0, 0},
      {"height 0", RawDimensions{4, 0, true}, {kZeroSize}, false, 0, 0},
      {"8 bits", RawDimensions{4, 3, true}, {}, true, 8, 3},
      {"16 bits", RawDimensions{2, 3, false}, {}, true, 16, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new prompt for each case, so that the recorded size and position cannot be left over from
    // the previous one.
    ScriptedRawPrompt prompt;
    prompt.Answer = c.answer;
    messages_.Texts.clear();
    velmar_.ProbeRaw(prompt, messages_, 100, 200);
    EXPECT_EQ(prompt.AskedSize, 36);
    // The dialog is expected 10 further right and 10 further down than the position handed to the
    // probe.
    EXPECT_EQ(prompt.AskedLeft, 110);
    EXPECT_EQ(prompt.AskedTop, 210);
    EXPECT_EQ(messages_.Texts, c.messages);
    EXPECT_EQ(velmar_.Info.Valid, c.valid);
    EXPECT_EQ(velmar_.Info.Kind, skRaw);
    if (!c.valid) continue;
    EXPECT_EQ(velmar_.Info.Width, static_cast<uint32_t>(c.answer->Width));
    EXPECT_EQ(velmar_.Info.Height, static_cast<uint32_t>(c.answer->Height));
    EXPECT_EQ(velmar_.Info.Channels, 3);
    EXPECT_EQ(velmar_.Info.BitsPerChannel, c.bits);
    EXPECT_EQ(velmar_.Info.BytesPerPixel, c.bytesPerPixel);
  }
}

TEST_F(ProbeTest, TiffDescriptionsAndRefusals) {
  const auto smooth = [](uint32_t x, uint32_t y) { return Rgba8{uint8_t(x * 4), uint8_t(y * 4), 100}; };
  const auto twoTone = [](uint32_t x, uint32_t y) { return (x + y) % 2 ? Rgba8{255, 0, 0} : Rgba8{0, 0, 255}; };
  const struct {
    const char* name;
    TiffOptions options;
    PixelFunction pixels;
    Texts messages;
    bool valid;
    // Bits and channels describe the file, bytesPerPixel the rows as they are delivered. The two
    // part ways at 1 bit, where one sample becomes 4 bytes. At 12 bits a sample counts as 2 bytes,
    // so 3 of them give 6 even though the image is refused.
    uint8_t bits, channels, bytesPerPixel;
  } cases[] = {
      {"8-bit RGB", {.Width = 7, .Height = 5}, TestPattern, {}, true, 8, 3, 3},
      {"16-bit RGBA", {.Width = 7, .Height = 5, .Bits = 16, .Samples = 4}, TestPattern, {}, true, 16, 4, 8},
      {"tiled", {.Width = 40, .Height = 20, .Tiled = true}, TestPattern, {}, true, 8, 3, 3},
      {"BigTIFF", {.Width = 7, .Height = 5, .BigTiff = true}, TestPattern, {}, true, 8, 3, 3},
      {"LZW", {.Width = 7, .Height = 5, .Compression = COMPRESSION_LZW}, TestPattern, {}, true, 8, 3, 3},
      {"planar separate", {.Width = 7, .Height = 5, .Planar = PLANARCONFIG_SEPARATE}, TestPattern, {}, true, 8, 3, 3},
      {"CMYK",
       {.Width = 7, .Height = 5, .Samples = 4, .Photometric = PHOTOMETRIC_SEPARATED},
       TestPattern,
       {},
       true,
       8,
       4,
       4},
      {"YCbCr in JPEG",
       {.Width = 32,
        .Height = 32,
        .Photometric = PHOTOMETRIC_YCBCR,
        .Compression = COMPRESSION_JPEG,
        .RowsPerStrip = 16},
       smooth,
       {},
       true,
       8,
       3,
       3},
      // libtiff's conversion delivers what has fewer than 8 bits as 8-bit RGBA.
      {"1 bit, 1 sample",
       {.Width = 8, .Height = 4, .Bits = 1, .Samples = 1, .Photometric = PHOTOMETRIC_MINISBLACK},
       twoTone,
       {},
       true,
       1,
       1,
       4},
      {"8-bit grey",
       {.Width = 8, .Height = 4, .Samples = 1, .Photometric = PHOTOMETRIC_MINISBLACK},
       TestPattern,
       {},
       true,
       8,
       1,
       1},
      {"grey and alpha",
       {.Width = 8, .Height = 4, .Samples = 2, .Photometric = PHOTOMETRIC_MINISBLACK},
       TestPattern,
       {},
       true,
       8,
       2,
       2},
      {"palette",
       {.Width = 8, .Height = 4, .Samples = 1, .Photometric = PHOTOMETRIC_PALETTE},
       twoTone,
       {},
       true,
       8,
       1,
       1},
      {"16-bit grey",
       {.Width = 8, .Height = 4, .Bits = 16, .Samples = 1, .Photometric = PHOTOMETRIC_MINISBLACK},
       TestPattern,
       {},
       true,
       16,
       1,
       2},
      {"32-bit float RGB", {.Width = 8, .Height = 4, .Bits = 32}, TestPattern, {}, true, 32, 3, 12},
      {"12-bit RGB",
       {.Width = 8, .Height = 4, .Bits = 12},
       TestPattern,
       {"probe.tif holds 12-bit samples" + kSupportedDepths},
       false,
       12,
       3,
       6},
      {"RGB of 2 samples", {.Width = 8, .Height = 4, .Samples = 2}, TestPattern, {kTiffChannels}, false, 8, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    velmar_.Info.FileName = folder_ / "probe.tif";
    ASSERT_TRUE(WriteTiff(velmar_.Info.FileName, c.options, c.pixels));
    messages_.Texts.clear();
    // Counted after the file was written and closed, so that a difference after the probe can come
    // only from the probe.
    const auto descriptors = OpenDescriptorCount();
    velmar_.ProbeTiff(messages_);
    EXPECT_EQ(OpenDescriptorCount(), descriptors) << "the probe left a handle open";
    EXPECT_EQ(messages_.Texts, c.messages);
    EXPECT_EQ(velmar_.Info.Valid, c.valid);
    EXPECT_EQ(velmar_.Info.Kind, skTiff);
    EXPECT_EQ(velmar_.Info.FileSize, static_cast<int64_t>(std::filesystem::file_size(velmar_.Info.FileName)));
    // The comparisons from here on hold for refused images too: the description is filled in
    // before the depth or the number of samples rules the file out.
    EXPECT_EQ(velmar_.Info.Width, c.options.Width);
    EXPECT_EQ(velmar_.Info.Height, c.options.Height);
    EXPECT_EQ(velmar_.Info.BitsPerChannel, c.bits);
    EXPECT_EQ(velmar_.Info.Channels, c.channels);
    EXPECT_EQ(velmar_.Info.BytesPerPixel, c.bytesPerPixel);
  }
}

TEST_F(ProbeTest, TiffWithoutBitsOrSamplesTagsIsDescribedWithTheirDefaultOfOne) {
  // A bilevel image may leave both out; its description must never say 0 bits or 0 channels.
  const auto twoTone = [](uint32_t x, uint32_t y) { return (x + y) % 2 ? Rgba8{255, 255, 255} : Rgba8{0, 0, 0}; };
  // Each tag is missing once by itself and once together with the other, because a default that
  // works for one says nothing about the other.
  const std::vector<uint16_t> cases[] = {
      {TIFFTAG_BITSPERSAMPLE}, {TIFFTAG_SAMPLESPERPIXEL}, {TIFFTAG_BITSPERSAMPLE, TIFFTAG_SAMPLESPERPIXEL}};
  for (const auto& removed : cases) {
    SCOPED_TRACE(removed.size() == 2                   ? "both"
                 : removed[0] == TIFFTAG_BITSPERSAMPLE ? "BitsPerSample"
                                                       : "SamplesPerPixel");
    velmar_.Info.FileName = folder_ / "bilevel.tif";
    ASSERT_TRUE(WriteTiff(velmar_.Info.FileName,
                          {.Width = 8, .Height = 4, .Bits = 1, .Samples = 1, .Photometric = PHOTOMETRIC_MINISBLACK},
                          twoTone));
    // The tags are cut out of a finished file, since the writer puts them in.
    for (const uint16_t tag : removed) RemoveTiffTag(velmar_.Info.FileName, tag);
    messages_.Texts.clear();
    velmar_.ProbeTiff(messages_);
    // The text after << is evaluated only when the expectation fails, and then there is a first
    // message to show.
    EXPECT_TRUE(messages_.Texts.empty()) << messages_.Texts.front();
    ASSERT_TRUE(velmar_.Info.Valid);
    EXPECT_EQ(velmar_.Info.BitsPerChannel, 1);
    EXPECT_EQ(velmar_.Info.Channels, 1);
    EXPECT_EQ(velmar_.Info.BytesPerPixel, 4);
    ASSERT_TRUE(velmar_.OpenInFile(velmar_.Info.FileName, messages_));
    // A full RowSize for each of the 4 rows shows that the image can also be read, not merely
    // described.
    for (int32_t row = 0; row < 4; ++row) EXPECT_EQ(velmar_.ReadNextRow(row), velmar_.Info.RowSize) << row;
    velmar_.CloseInFile();
  }
}

TEST_F(ProbeTest, TiffColourModelsLibtiffCannotConvertAreRefused) {
  // Three inks with no known order: libtiff has no RGB for them.
  velmar_.Info.FileName = folder_ / "inks.tif";
  ASSERT_TRUE(
      WriteTiff(velmar_.Info.FileName, {.Width = 4, .Height = 4, .Photometric = PHOTOMETRIC_SEPARATED}, TestPattern));
  velmar_.ProbeTiff(messages_);
  // Here the message names the file without its folder, unlike the one for a KRO file that is cut
  // short.
  EXPECT_EQ(messages_.Texts, Texts{"inks.tif holds separated inks other than CMYK; Pyratile reads TIFF images in "
                                   "grey, RGB, palette, CMYK, YCbCr and CIE or ICC L*a*b* colours"});
  EXPECT_FALSE(velmar_.Info.Valid);

  // A palette image whose ColorMap is gone: libtiff would hand out its indices as grey.
  for (const bool bigEndian : {false, true}) {
    velmar_.Info.FileName = folder_ / "no-colours.tif";
    ASSERT_TRUE(
        WriteTiff(velmar_.Info.FileName,
                  {.Width = 4, .Height = 4, .Samples = 1, .Photometric = PHOTOMETRIC_PALETTE, .BigEndian = bigEndian},
                  TestPattern));
    // The image is written with its colours and loses them afterwards. Both byte orders are tried,
    // as the directory that is edited and then read differs between them.
    RemoveTiffTag(velmar_.Info.FileName, TIFFTAG_COLORMAP);
    messages_.Texts.clear();
    velmar_.ProbeTiff(messages_);
    EXPECT_EQ(messages_.Texts, Texts{"no-colours.tif holds a palette image without a usable ColorMap, the colours its "
                                     "indices stand for; Pyratile reads TIFF images in grey, RGB, palette, CMYK, "
                                     "YCbCr and CIE or ICC L*a*b* colours"});
    EXPECT_FALSE(velmar_.Info.Valid);
  }
}

TEST_F(ProbeTest, TiffsLibtiffCannotOpen) {
  velmar_.Info.FileName = folder_ / "broken.tif";
  const struct {
    const char* name;
    // Brings the file at the given path into the state to be probed. The cases share one path and
    // run in order, so each has to replace what the one before left; the missing file is made by
    // removing the empty one.
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"not a TIFF",
       [](const std::string& p) {
         // A sound start for a little-endian TIFF, but the four letters are then read as the
         // position of the first directory, far beyond the end of these 8 bytes.
         WriteBytes(p, {'I', 'I', 42, 0, 'j', 'u', 'n', 'k'});
       }},
      {"empty", [](const std::string& p) { WriteBytes(p, {}); }},
      {"missing", [](const std::string& p) { std::filesystem::remove(p); }},
      // libtiff itself refuses a directory without ImageWidth or ImageLength, before any tag can be asked.
      {"no width tag",
       [](const std::string& p) {
         // A complete image is written first, so that the missing tag is the one thing wrong with
         // it.
         WriteTiff(p, {.Width = 6, .Height = 4}, TestPattern);
         RemoveTiffTag(p, TIFFTAG_IMAGEWIDTH);
       }},
      {"no height tag",
       [](const std::string& p) {
         WriteTiff(p, {.Width = 6, .Height = 4}, TestPattern);
         RemoveTiffTag(p, TIFFTAG_IMAGELENGTH);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(velmar_.Info.FileName);
    messages_.Texts.clear();
    // The probe has to withdraw this itself, also where the file cannot be opened at all.
    velmar_.Info.Valid = true;
    const auto descriptors = OpenDescriptorCount();
    velmar_.ProbeTiff(messages_);
    // A failed opening must not leave a descriptor behind either, whichever step it failed at.
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    // These causes share one text, and it must appear once: anything that libtiff reports on its
    // own must not reach the user as a second message.
    EXPECT_EQ(messages_.Texts, Texts{kNotTiff});
    EXPECT_FALSE(velmar_.Info.Valid);
  }
}

}  // namespace
}  // namespace pyratile
