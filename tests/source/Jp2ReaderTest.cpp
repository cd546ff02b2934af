#include <gtest/gtest.h>
#include <openjpeg.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/source/FormatReading.h"

namespace pyratile {
namespace {

using namespace pyratile::testing;

// The samples of a PGM, PPM or PAM file of OpenJPEG's own decoder, in the machine's order.
struct Netpbm {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t Samples = 0;
  uint32_t Bytes = 0;  // a sample
  std::vector<uint8_t> Data;
};

Netpbm ReadNetpbm(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string magic;
  file >> magic;
  const auto skipComments = [&] {
    while ((file >> std::ws).peek() == '#') file.ignore(1 << 20, '\n');
  };
  skipComments();
  Netpbm image;
  uint32_t top = 0;
  if (magic == "P7") {
    std::string key;
    while (file >> key && key != "ENDHDR") {
      skipComments();
      if (key == "WIDTH")
        file >> image.Width;
      else if (key == "HEIGHT")
        file >> image.Height;
      else if (key == "DEPTH")
        file >> image.Samples;
      else if (key == "MAXVAL")
        file >> top;
      else
        std::getline(file, key);
    }
  } else {
    file >> image.Width;
    skipComments();
    file >> image.Height;
    skipComments();
    file >> top;
    image.Samples = magic == "P6" ? 3 : 1;
  }
  file.get();
  image.Bytes = top > 255 ? 2 : 1;
  image.Data.assign(std::istreambuf_iterator<char>(file), {});
  if (image.Bytes == 2 && std::endian::native == std::endian::little)
    for (std::size_t i = 0; i + 1 < image.Data.size(); i += 2) std::swap(image.Data[i], image.Data[i + 1]);
  return image;
}

int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

class Jp2ReaderTest : public FormatReadingTest {
 protected:
  // Every row of path through the reader, against OpenJPEG's own decoder's output, byte for byte.
  void ExpectAsOpenJpegDecodes(const std::string& path) {
    ProbeAndOpen(path);
    const RowLayout& layout = velmar_.Layout();
    const std::string decoded = folder_ / "decoded.pnm";
    ASSERT_EQ(Shell("opj_decompress -i '" + path + "' -o '" + decoded + "'"), 0) << "libopenjp2-tools is missing";
    const Netpbm expected = ReadNetpbm(decoded);
    ASSERT_EQ(layout.Width, expected.Width);
    ASSERT_EQ(layout.Height, expected.Height);
    ASSERT_EQ(layout.SamplesPerPixel, expected.Samples);
    ASSERT_EQ(SampleBytes(layout.Sample), expected.Bytes);
    const std::vector<Bytes> rows = AllRows();
    const std::size_t rowBytes = layout.RowBytes();
    ASSERT_EQ(expected.Data.size(), rowBytes * layout.Height);
    for (uint32_t y = 0; y < layout.Height; ++y)
      ASSERT_EQ(rows[y], Bytes(expected.Data.begin() + y * rowBytes, expected.Data.begin() + (y + 1) * rowBytes))
          << "row " << y;
  }

  // A picture made by ImageMagick ("... ppm:", its options ending in the format it is written in),
  // compressed by opj_compress with the options given.
  std::string Compressed(const std::string& name, const std::string& picture, const std::string& options) {
    const std::string format = picture.substr(picture.rfind(' ') + 1, 3);
    const std::string source = folder_ / ("source-" + name + "." + format);
    const std::string path = folder_ / name;
    EXPECT_EQ(Shell("convert " + picture + "'" + source + "'"), 0) << "ImageMagick is missing";
    EXPECT_EQ(Shell("opj_compress -i '" + source + "' -o '" + path + "' " + options), 0)
        << "libopenjp2-tools is missing";
    return path;
  }
};

TEST_F(Jp2ReaderTest, RowsAreThoseOfOpenJpegsOwnDecoder) {
  const struct {
    const char* name;
    const char* picture;
    const char* options;
    ColourModel model;
    SampleType sample;
  } cases[] = {
      {"rgb8-untiled.jp2", "-size 301x203 plasma:fractal -depth 8 ppm:", "", ColourModel::RGB, SampleType::U8},
      {"rgb8-tiled.jp2", "-size 301x203 plasma:fractal -depth 8 ppm:", "-t 64,48", ColourModel::RGB, SampleType::U8},
      // Tiles that do not start at the picture's corner, and a picture that does not start at the grid's.
      {"rgb8-offset.jp2", "-size 130x77 plasma:fractal -depth 8 ppm:", "-t 32,32 -d 5,9 -T 3,2", ColourModel::RGB,
       SampleType::U8},
      {"rgb8-lossy.j2k", "-size 301x203 plasma:fractal -depth 8 ppm:", "-r 20 -t 100,100 -p RPCL", ColourModel::RGB,
       SampleType::U8},
      // Wider than a piece of 32 MB of OpenJPEG's samples: each band in two pieces, of a single tile and of tiles.
      {"rgb8-pieces.jp2", "-size 600x6000 gradient:red-blue -rotate 90 -depth 8 ppm:", "", ColourModel::RGB,
       SampleType::U8},
      {"rgb8-tiled-pieces.jp2", "-size 600x6000 gradient:red-blue -rotate 90 -depth 8 ppm:", "-t 128,512",
       ColourModel::RGB, SampleType::U8},
      {"rgb16-untiled.j2c", "-size 120x700 gradient:red-blue -depth 16 ppm:", "", ColourModel::RGB, SampleType::U16},
      {"grey16-tiled.jp2", "-size 257x129 gradient:black-white -depth 16 pgm:", "-t 128,64", ColourModel::Grey,
       SampleType::U16},
      {"grey8.j2k", "-size 99x1 gradient:black-white -depth 8 pgm:", "-n 1", ColourModel::Grey, SampleType::U8},
      {"rgba8-tiled.jp2", "-size 90x70 plasma:fractal -alpha set -channel A -evaluate set 40% -depth 8 pam:",
       "-t 32,32", ColourModel::RGB, SampleType::U8},
      {"greyalpha16.jp2",
       "-size 50x40 gradient:black-white -colorspace Gray -alpha set -channel A -fx 'i/w' -depth 16 pam:", "",
       ColourModel::Grey, SampleType::U16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Compressed(c.name, c.picture, c.options);
    ExpectAsOpenJpegDecodes(path);
    EXPECT_EQ(velmar_.Info.Kind, skJp2);
    EXPECT_EQ(velmar_.Layout().Model, c.model);
    EXPECT_EQ(velmar_.Layout().Sample, c.sample);
    EXPECT_EQ(velmar_.Layout().Alpha,
              velmar_.Layout().SamplesPerPixel % 2 == 0 ? AlphaKind::Straight : AlphaKind::None);
    velmar_.CloseInFile();
  }
}

// A JP2 written through the library, whose colour box gives the enumerated space.
// With chroma420, the second and third components are at half the resolution in both directions.
void EncodeJp2(const std::string& path, OPJ_COLOR_SPACE space, uint32_t width, uint32_t height, bool tiled,
               bool chroma420 = false) {
  opj_image_cmptparm_t parts[3] = {};
  for (int c = 0; c < 3; ++c) {
    const uint32_t step = chroma420 && c > 0 ? 2 : 1;
    parts[c].dx = parts[c].dy = step;
    parts[c].w = (width + step - 1) / step;
    parts[c].h = (height + step - 1) / step;
    parts[c].prec = 8;
  }
  opj_image_t* image = opj_image_create(3, parts, space);
  image->x1 = width;
  image->y1 = height;
  for (uint32_t i = 0; i < image->comps[0].w * image->comps[0].h; ++i) image->comps[0].data[i] = int32_t((i * 7) % 256);
  for (uint32_t i = 0; i < image->comps[1].w * image->comps[1].h; ++i) {
    image->comps[1].data[i] = static_cast<int32_t>((i / image->comps[1].w * 13) % 256);
    image->comps[2].data[i] = static_cast<int32_t>(255 - (i * 3) % 256);
  }
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_mct = 0;
  parameters.numresolution = 3;
  if (tiled) {
    parameters.tile_size_on = OPJ_TRUE;
    parameters.cp_tdx = 16;
    parameters.cp_tdy = 16;
  }
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
  opj_setup_encoder(codec, &parameters, image);
  opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
  const bool written =
      opj_start_compress(codec, image, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  EXPECT_TRUE(written);
}

uint32_t BigEndianAt(const std::vector<uint8_t>& bytes, std::size_t at) {
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

void PutBigEndian(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// The JP2 file with a box added at the end of its header box.
std::vector<uint8_t> WithHeaderBox(std::vector<uint8_t> jp2, const std::vector<uint8_t>& box) {
  const std::size_t header =
      static_cast<std::size_t>(std::search(jp2.begin(), jp2.end(), "jp2h", "jp2h" + 4) - jp2.begin()) - 4;
  const uint32_t size = BigEndianAt(jp2, header);
  jp2.insert(jp2.begin() + static_cast<std::ptrdiff_t>(header + size), box.begin(), box.end());
  PutBigEndian(jp2, header, static_cast<uint32_t>(size + box.size()));
  return jp2;
}

// The JP2 file with its enumerated colour box replaced by one that carries the profile (OpenJPEG 2.5's
// encoder cannot write one).
std::vector<uint8_t> WithProfile(std::vector<uint8_t> jp2, const std::vector<uint8_t>& profile) {
  const auto find = [&](const char* type) {
    return static_cast<std::size_t>(std::search(jp2.begin(), jp2.end(), type, type + 4) - jp2.begin()) - 4;
  };
  const std::size_t header = find("jp2h");
  const std::size_t colour = find("colr");
  const uint32_t oldSize = BigEndianAt(jp2, colour);
  std::vector<uint8_t> box = {0, 0, 0, 0, 'c', 'o', 'l', 'r', 2, 0, 0};
  box.insert(box.end(), profile.begin(), profile.end());
  PutBigEndian(box, 0, static_cast<uint32_t>(box.size()));
  jp2.erase(jp2.begin() + static_cast<std::ptrdiff_t>(colour),
            jp2.begin() + static_cast<std::ptrdiff_t>(colour + oldSize));
  jp2.insert(jp2.begin() + static_cast<std::ptrdiff_t>(colour), box.begin(), box.end());
  PutBigEndian(jp2, header, static_cast<uint32_t>(BigEndianAt(jp2, header) - oldSize + box.size()));
  return jp2;
}

// A narrow, tall single tile is decoded in bands of many rows, each band with its own cost; its rows are
// still OpenJPEG's own, band after band (ImageMagick's policy refuses pictures this tall).
TEST_F(Jp2ReaderTest, ANarrowSingleTileIsDecodedInTallBands) {
  const std::string narrow = folder_ / "narrow.jp2";
  EncodeJp2(narrow, OPJ_CLRSPC_SRGB, 40, 60000, false);
  ExpectAsOpenJpegDecodes(narrow);
}

TEST_F(Jp2ReaderTest, SyccBecomesRgbAsOpenJpegConvertsItAndProfilesGoToTheColourStage) {
  for (const bool tiled : {false, true}) {
    SCOPED_TRACE(tiled ? "tiled" : "untiled");
    const std::string sycc = folder_ / "sycc.jp2";
    EncodeJp2(sycc, OPJ_CLRSPC_SYCC, 40, 37, tiled);
    ExpectAsOpenJpegDecodes(sycc);
    EXPECT_EQ(velmar_.Layout().Model, ColourModel::RGB);
    EXPECT_TRUE(velmar_.Layout().IccProfile.empty());
    velmar_.CloseInFile();
  }

  std::ifstream adobe("/usr/share/color/icc/colord/AdobeRGB1998.icc", std::ios::binary);
  const Bytes profile(std::istreambuf_iterator<char>(adobe), {});
  ASSERT_FALSE(profile.empty()) << "colord-data is missing";
  const std::string tagged = folder_ / "tagged.jp2";
  EncodeJp2(tagged, OPJ_CLRSPC_SRGB, 20, 10, false);
  std::ifstream file(tagged, std::ios::binary);
  WriteBytes(tagged, WithProfile(Bytes(std::istreambuf_iterator<char>(file), {}), profile));
  ProbeAndOpen(tagged);
  EXPECT_EQ(velmar_.Layout().IccProfile, profile);
  ASSERT_EQ(velmar_.ReadNextRow(0), velmar_.Info.RowSize);
  EXPECT_EQ(velmar_.RowBuffer()[3], 7) << "the samples as stored, for the colour stage to convert";
}

// The resolution box's capture resolution (a scan's, 300 pixels an inch) before its display resolution.
TEST_F(Jp2ReaderTest, TheCaptureResolutionIsKept) {
  const std::string path = folder_ / "scan.jp2";
  EncodeJp2(path, OPJ_CLRSPC_SRGB, 20, 10, false);
  std::ifstream file(path, std::ios::binary);
  const Bytes jp2(std::istreambuf_iterator<char>(file), {});
  // Grid points per metre as N / D x 10^E, vertical then horizontal: 11811 / 10 x 10^1 and 23622 / 2 x 10^0
  // captured, 2835 displayed (72 an inch).
  const Bytes resolution = {0,   0,    0,    44,  'r',  'e',  's',  ' ', 0,    0,    0, 18, 'r', 'e', 's',
                            'd', 0x0B, 0x13, 0,   1,    0x0B, 0x13, 0,   1,    0,    0, 0,  0,   0,   18,
                            'r', 'e',  's',  'c', 0x2E, 0x23, 0,    10,  0x5C, 0x46, 0, 2,  1,   0};
  WriteBytes(path, WithHeaderBox(jp2, resolution));
  ASSERT_TRUE(Probe(path).empty());
  EXPECT_EQ(velmar_.Info.Density.Unit, ResolutionUnit::Centimetre);
  EXPECT_NEAR(velmar_.Info.Density.X, 118.11, 1e-9);
  EXPECT_NEAR(velmar_.Info.Density.Y, 118.11, 1e-9);
  // Without a resolution box, none.
  EncodeJp2(path, OPJ_CLRSPC_SRGB, 20, 10, false);
  ASSERT_TRUE(Probe(path).empty());
  EXPECT_EQ(velmar_.Info.Density.X, 0);
}

TEST_F(Jp2ReaderTest, DamagedFilesEndWithAMessageAndNoFalseRow) {
  const std::string sound = Compressed("sound.jp2", "-size 300x200 plasma:fractal -depth 8 ppm:", "-t 64,64");
  const std::string untiled = Compressed("untiled.jp2", "-size 300x200 plasma:fractal -depth 8 ppm:", "");
  for (const std::string* path : {&sound, &untiled}) {
    std::ifstream file(*path, std::ios::binary);
    const Bytes bytes(std::istreambuf_iterator<char>(file), {});
    Bytes cut = bytes;
    cut.resize(bytes.size() / 2);
    WriteBytes(folder_ / "cut.jp2", cut);
    ProbeAndOpen(folder_ / "cut.jp2");
    // The rows before the cut are OpenJPEG's; none after it is made up.
    EXPECT_LT(WholeRows(), velmar_.Info.Height);
    velmar_.CloseInFile();
  }
  const struct {
    const char* name;
    Bytes bytes;
    const char* message;
  } refused[] = {
      {"empty.jp2",
       {},
       "The file cannot be opened as a JPEG 2000 image: it holds neither a JP2 signature nor a codestream"},
      {"text.j2k",
       {'h', 'e', 'l', 'l', 'o', '\n'},
       "The file cannot be opened as a JPEG 2000 image: it holds neither a JP2 signature nor a codestream"},
      {"signature.jp2",
       {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A, 0, 0, 0},
       "The file cannot be opened as a JPEG 2000 image: "},
      {"codestream.j2c",
       {0xFF, 0x4F, 0xFF, 0x51, 0, 41, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
       "The file cannot be opened as a JPEG 2000 image: "},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    WriteBytes(folder_ / r.name, r.bytes);
    const auto messages = Probe(folder_ / r.name);
    EXPECT_FALSE(velmar_.Info.Valid);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(r.message, 0), 0u) << messages[0];
    EXPECT_GT(messages[0].size(), std::string(r.message).size() - 1);
  }
}

TEST_F(Jp2ReaderTest, SubsampledComponentsAndHugeSingleTilesAreRefusedWithAdvice) {
  {
    SCOPED_TRACE("subsampled");
    const std::string subsampled = folder_ / "sycc420.jp2";
    EncodeJp2(subsampled, OPJ_CLRSPC_SYCC, 40, 30, false, true);
    const auto messages = Probe(subsampled);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              "This JPEG 2000 image stores component 2 at a lower resolution than the picture, which is "
              "not supported: save it without subsampling");
    EXPECT_FALSE(velmar_.Info.Valid);
  }
  // A small codestream whose SIZ marker is made to declare 20,000 x 20,000 pixels, in one tile or in tiles
  // of 1024: the probe reads no further than the main header.
  const std::string small = Compressed("small.j2k", "-size 16x16 plasma:fractal -depth 8 ppm:", "-n 3");
  std::ifstream file(small, std::ios::binary);
  const Bytes bytes(std::istreambuf_iterator<char>(file), {});
  const auto declaring = [&](uint32_t tile) {
    Bytes patched = bytes;
    const auto put = [&](std::size_t at, uint32_t value) {
      for (int i = 0; i < 4; ++i) patched[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    };
    put(8, 20000);   // Xsiz
    put(12, 20000);  // Ysiz
    put(24, tile);   // XTsiz
    put(28, tile);   // YTsiz
    return patched;
  };
  WriteBytes(folder_ / "huge.j2k", declaring(20000));
  const auto messages = Probe(folder_ / "huge.j2k");
  EXPECT_FALSE(velmar_.Info.Valid);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("This JPEG 2000 image of 20", 0), 0u) << messages[0];
  EXPECT_NE(messages[0].find("is one single tile, which OpenJPEG decodes band by band only while holding all of its "
                             "coded data, about 4 MB a megapixel: above 64 megapixels that is more memory than a "
                             "band should take. Save it tiled (for example opj_compress -t 1024,1024)"),
            std::string::npos)
      << messages[0];
  // In tiles of 1024, it is read tile row by tile row, once its 400 tiles' headers can be in its bytes.
  const std::string tiled = folder_ / "huge-tiled.j2k";
  WriteBytes(tiled, declaring(1024));
  const auto tooShort = Probe(tiled);
  ASSERT_EQ(tooShort.size(), 1u);
  EXPECT_NE(tooShort[0].find("is damaged or cut short: its codestream declares more tiles than its"), std::string::npos)
      << tooShort[0];
  Bytes padded = declaring(1024);
  padded.resize(padded.size() + 400 * 14);
  WriteBytes(tiled, padded);
  EXPECT_TRUE(Probe(tiled).empty());
  EXPECT_TRUE(velmar_.Info.Valid);
  EXPECT_EQ(velmar_.Info.Width, 20000u);
}

}  // namespace
}  // namespace pyratile
