// Writes the seed corpora of the fuzz targets: small valid and nearly valid inputs of each kind, made
// with the test fixtures, so that no binary seed lives in the repository.
//   pyratile_fuzz_seeds <corpus root> <source tree>

#include <openjpeg.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "files/TextFile.h"
#include "tests/support/FormatFixtures.h"
#include "tests/support/SourceFixtures.h"
#include "viewers/PackFormat.h"

using namespace pyratile;
using namespace pyratile::testing;
namespace fs = std::filesystem;

namespace {

// Writes two files with rows, one for each depth, then two headers with no pixels behind them.
void WriteKroSeeds(const std::string& folder) {
  for (const int bits : {8, 16}) WriteKro(folder + "rows" + std::to_string(bits) + ".kro", 5, 3, bits, TestPattern);
  KroHeader bad;
  bad.Width = 7;
  bad.Height = 2;
  bad.Channels = 3;
  WriteBytes(folder + "channels.kro", KroHeaderBytes(bad));
  // Puts the channel count back to 4 so that the second header differs in its bit depth alone,
  // rather than carrying both changes.
  bad.Channels = 4;
  bad.Bits = 12;
  WriteBytes(folder + "bits.kro", KroHeaderBytes(bad));
}

// The harness's three leading bytes (bits, width), then the pixels.
void WriteRawSeeds(const std::string& folder) {
  for (const int bits : {8, 16}) {
    const std::string pixels = folder + "pixels";
    WriteRaw(pixels, 5, 3, bits, TestPattern);
    // The raw target takes an even first byte as 8 bits and an odd one as 16, then reads the width
    // high byte first, so 0, 5 means 5. It derives the height from the remaining size: 45 bytes at
    // 8 bits give 45 / 3 / 5 = 3 rows.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(bits == 8 ? 0 : 1), 0, 5};
    const std::vector<uint8_t> rows = ReadBytes(pixels);
    bytes.insert(bytes.end(), rows.begin(), rows.end());
    // The bare pixels were only a step towards the seed; left here, they would count as a corpus
    // input without the three leading bytes.
    fs::remove(pixels);
    WriteBytes(folder + "rows" + std::to_string(bits) + ".raw", bytes);
  }
}

void WriteTiffSeeds(const std::string& folder) {
  std::vector<std::pair<std::string, TiffOptions>> seeds;
  // The change runs after the 9 x 7 size is set, so a seed can override it, as "tiled" and
  // "jpeg-ycbcr" do. The options are copied into the list, and the files are written once it is
  // complete.
  const auto add = [&](const std::string& name, auto change) {
    TiffOptions options;
    options.Width = 9;
    options.Height = 7;
    change(options);
    seeds.emplace_back(name, options);
  };
  add("rgb8", [](TiffOptions&) {});
  add("rgba16", [](TiffOptions& o) { o.Samples = 4, o.Bits = 16; });
  add("big-endian16", [](TiffOptions& o) { o.Bits = 16, o.BigEndian = true; });
  add("tiled", [](TiffOptions& o) { o.Tiled = true, o.Width = 20; });
  add("planes", [](TiffOptions& o) { o.Planar = PLANARCONFIG_SEPARATE; });
  add("tiled-planes", [](TiffOptions& o) { o.Tiled = true, o.Planar = PLANARCONFIG_SEPARATE; });
  add("lzw", [](TiffOptions& o) { o.Compression = COMPRESSION_LZW; });
  add("deflate", [](TiffOptions& o) { o.Compression = COMPRESSION_ADOBE_DEFLATE, o.Samples = 4; });
  add("packbits", [](TiffOptions& o) { o.Compression = COMPRESSION_PACKBITS; });
  add("jpeg-ycbcr", [](TiffOptions& o) {
    // Sixteen rows make two 8-row JPEG blocks, or one block of chroma halved vertically, so the
    // strip height cuts through no block either way.
    o.Photometric = PHOTOMETRIC_YCBCR, o.Compression = COMPRESSION_JPEG, o.Width = 16, o.Height = 16,
    o.RowsPerStrip = 16;
  });
  add("grey", [](TiffOptions& o) { o.Photometric = PHOTOMETRIC_MINISBLACK, o.Samples = 1; });
  add("cmyk", [](TiffOptions& o) { o.Photometric = PHOTOMETRIC_SEPARATED, o.Samples = 4; });
  add("palette", [](TiffOptions& o) { o.Photometric = PHOTOMETRIC_PALETTE, o.Samples = 1; });
  add("bigtiff", [](TiffOptions& o) { o.BigTiff = true; });
  add("float", [](TiffOptions& o) { o.Bits = 32; });
  add("white-is-zero16", [](TiffOptions& o) { o.Photometric = PHOTOMETRIC_MINISWHITE, o.Samples = 1, o.Bits = 16; });
  for (const auto& [name, options] : seeds) WriteTiff(folder + name + ".tif", options, TestPattern);
  WriteBigTileTiff(folder + "big-tiles.tif");
}

void WritePsdSeeds(const std::string& folder) {
  PsdParts raw{.Width = 5, .Height = 3};
  // Width times height times three channels, one byte a sample: 45 bytes, uncompressed.
  raw.ImageData.assign(5 * 3 * 3, 0x33);
  WriteBytes(folder + "raw.psd", PsdBytes(raw));
  // Each row of each channel packed as a run of 5: two-byte counts, or four-byte ones in a PSB.
  for (const uint16_t version : {1, 2}) {
    PsdParts rle{.Version = version, .Width = 5, .Height = 3, .Compression = 1};
    rle.Resources = PsdResource(1039, {'p', 'r', 'o', 'f'});
    // Nine is three channels times three rows. The format wants the byte counts of all rows before
    // any packed data, hence two loops. Each count is 2, high byte first: 0, 2 in a PSD and 0, 0,
    // 0, 2 in a PSB.
    for (int i = 0; i < 9; ++i) {
      rle.ImageData.insert(rle.ImageData.end(), version == 2 ? 3 : 1, 0);
      rle.ImageData.push_back(2);
    }
    // In PackBits a signed count of -n repeats the next byte n + 1 times; 0xFC is -4, so each pair
    // unpacks to 5 equal samples, a full row. The largest value, 8 * 20 = 160, still fits a byte.
    for (int i = 0; i < 9; ++i) rle.ImageData.insert(rle.ImageData.end(), {0xFC, uint8_t(i * 20)});
    WriteBytes(folder + (version == 2 ? "rle.psb" : "rle.psd"), PsdBytes(rle));
  }
  PsdParts cmyk{.Channels = 5, .Width = 2, .Height = 2, .Depth = 16, .Mode = 4};
  // Four inks and one further channel at two bytes a sample: 2 * 2 pixels * 2 bytes * 5 channels =
  // 40 bytes of image data.
  cmyk.ImageData.assign(2 * 2 * 2 * 5, 0x80);
  WriteBytes(folder + "cmyk16.psd", PsdBytes(cmyk));
}

void WritePngSeeds(const std::string& folder) {
  // Options left out keep the defaults of PngOptions, so an entry lists only what sets its seed
  // apart.
  const std::vector<std::pair<std::string, PngOptions>> seeds = {
      {"rgb8", {}},
      {"rgba16", {.Bits = 16, .ColourType = PNG_COLOR_TYPE_RGBA}},
      {"grey2", {.Bits = 2, .ColourType = PNG_COLOR_TYPE_GRAY}},
      {"palette4", {.Width = 4, .Height = 4, .Bits = 4, .ColourType = PNG_COLOR_TYPE_PALETTE}},
      {"interlaced", {.Interlaced = true}},
  };
  for (const auto& [name, options] : seeds) WritePng(folder + name + ".png", options, TestPattern);
}

void WriteJpegSeeds(const std::string& folder) {
  // 17 x 9 is one pixel past a multiple of 8 both ways, so the last blocks of the first two seeds
  // are only partly covered by the image.
  const std::vector<std::pair<std::string, JpegOptions>> seeds = {
      {"baseline", {.Width = 17, .Height = 9}},
      {"progressive", {.Width = 17, .Height = 9, .Progressive = true}},
      {"grey", {.Input = JCS_GRAYSCALE, .Stored = JCS_GRAYSCALE}},
      {"ycck", {.Input = JCS_CMYK, .Stored = JCS_YCCK}},
      {"profile", {.IccProfile = std::vector<uint8_t>(300, 7)}},
  };
  for (const auto& [name, options] : seeds) WriteJpeg(folder + name + ".jpg", options, TestPattern);
}

void WritePackSeeds(const std::string& folder) {
  const PackMember page{"", "Page.html", "<html>\r\n@1@@@\r\n</html>\r\n"};
  const PackMember script{"js", "viewer.js", "var a = 1;\n"};
  const PackMember image{"js\\images", "button.png", std::string(64, '\x89')};
  const std::vector<std::pair<std::string, std::vector<PackMember>>> packs = {
      {"one", {page}}, {"nested", {page, script, image}}, {"empty-member", {PackMember{"", "empty.txt", ""}}}};
  for (const auto& [name, members] : packs) {
    std::string bytes;
    // A pack is its encoded members back to back. The pack target walks them with the offset that
    // DecodePackMember advances, so their order here is the order of decoding.
    for (const PackMember& member : members) bytes += EncodePackMember(member);
    WriteWholeFile(folder + name + ".z", bytes);
  }
}

void WritePanoJSSeeds(const std::string& folder, const std::string& sourceTree) {
  // Each seed is a file stem, a NUL and a template, the layout the page target splits. The NUL is
  // added as a one-character string because a literal converted to std::string would end at it. A
  // template that cannot be read throws, and main does not catch it.
  const std::string packed = ReadWholeFile(sourceTree + "/viewers/packs/panojs/PanoJS.html");
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"packed", "pano" + std::string(1, '\0') + packed},
      {"quoted", "it's <b>&\\" + std::string(1, '\0') + "a\r\n@2@@@\nb\r@1@@@\r\n"},
      {"no-placeholders", "x" + std::string(1, '\0') + "one\r\ntwo"},
  };
  for (const auto& [name, bytes] : seeds) WriteWholeFile(folder + name + ".html", bytes);
}

// Small JP2 files and codestreams through OpenJPEG's encoder: grey and RGB, 8 and 16 bits, with an alpha,
// tiled and not, sYCC and 4:2:0 sYCC.
void WriteJp2Seeds(const std::string& folder) {
  const struct {
    const char* name;
    OPJ_CODEC_FORMAT codec;
    OPJ_COLOR_SPACE space;
    uint32_t components;
    uint32_t precision;
    uint32_t tile;  // 0: one tile
    uint32_t chromaStep;
  } seeds[] = {
      {"grey8.jp2", OPJ_CODEC_JP2, OPJ_CLRSPC_GRAY, 1, 8, 0, 1},
      {"grey16-tiled.j2k", OPJ_CODEC_J2K, OPJ_CLRSPC_GRAY, 1, 16, 8, 1},
      {"rgb8-tiled.jp2", OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB, 3, 8, 8, 1},
      {"rgba16.jp2", OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB, 4, 16, 0, 1},
      {"sycc.jp2", OPJ_CODEC_JP2, OPJ_CLRSPC_SYCC, 3, 8, 0, 1},
      {"sycc420.jp2", OPJ_CODEC_JP2, OPJ_CLRSPC_SYCC, 3, 8, 0, 2},
      {"rgb12.j2c", OPJ_CODEC_J2K, OPJ_CLRSPC_SRGB, 3, 12, 0, 1},
  };
  // An odd side that is no multiple of 8 brings out the edges: tiles of 8 leave a last one of 3,
  // and chroma at step 2 rounds up to (19 + 1) / 2 = 10 samples.
  constexpr uint32_t kSide = 19;
  for (const auto& seed : seeds) {
    opj_image_cmptparm_t parts[4] = {};
    for (uint32_t c = 0; c < seed.components; ++c) {
      // Components 1 and 2 hold the chroma in the sYCC seeds; the other seeds have a step of 1, so
      // the choice changes nothing for them.
      const uint32_t step = c == 1 || c == 2 ? seed.chromaStep : 1;
      parts[c] = {step, step, (kSide + step - 1) / step, (kSide + step - 1) / step, 0, 0, seed.precision, 0, 0};
    }
    std::unique_ptr<opj_image_t, void (*)(opj_image_t*)> image(opj_image_create(seed.components, parts, seed.space),
                                                               opj_image_destroy);
    // The image area is given on the full-size grid, so it stays 19 even where the chroma
    // components hold only 10 samples a side.
    image->x1 = image->y1 = kSide;
    // The factor c + 3 gives each component its own ramp, wrapped to the precision: sample 3 of
    // component 0 at 8 bits is 3 * 3 * 37 = 333, stored as 77.
    for (uint32_t c = 0; c < seed.components; ++c)
      for (uint32_t i = 0; i < parts[c].w * parts[c].h; ++i)
        image->comps[c].data[i] = static_cast<int32_t>((i * (c + 3) * 37) % (1u << seed.precision));
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    // Two resolutions mean a single halving. The encoder's default of six would need tiles of at
    // least 32 pixels, more than the 8 used here.
    parameters.numresolution = 2;
    // The component transform needs its first three components equal in size, which 4:2:0 does not
    // offer and grey lacks altogether.
    parameters.tcp_mct = 0;
    if (seed.tile != 0) {
      parameters.tile_size_on = OPJ_TRUE;
      parameters.cp_tdx = parameters.cp_tdy = static_cast<int>(seed.tile);
    }
    std::unique_ptr<opj_codec_t, void (*)(opj_codec_t*)> codec(opj_create_compress(seed.codec), opj_destroy_codec);
    // Declared last, the stream is destroyed first, which closes the file before the codec and
    // image go.
    std::unique_ptr<opj_stream_t, void (*)(opj_stream_t*)> stream(
        opj_stream_create_default_file_stream((folder + seed.name).c_str(), OPJ_FALSE), opj_stream_destroy);
    // The chain stops at the first step that fails; the seed is then reported and the loop goes on
    // to the next.
    if (!opj_setup_encoder(codec.get(), &parameters, image.get()) ||
        !opj_start_compress(codec.get(), image.get(), stream.get()) || !opj_encode(codec.get(), stream.get()) ||
        !opj_end_compress(codec.get(), stream.get()))
      std::fprintf(stderr, "cannot write the seed %s\n", seed.name);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <corpus root> <source tree>\n", argv[0]);
    return 2;
  }
  // The writers join folder and file name by plain concatenation, so each folder passed on must
  // end in a slash.
  const std::string root = std::string(argv[1]) + "/";
  for (const char* target : {"kro", "raw", "tiff", "psd", "png", "jpeg", "jp2", "pack", "panojs"})
    fs::create_directories(root + target);
  WriteKroSeeds(root + "kro/");
  WriteRawSeeds(root + "raw/");
  WriteTiffSeeds(root + "tiff/");
  WritePsdSeeds(root + "psd/");
  WritePngSeeds(root + "png/");
  WriteJpegSeeds(root + "jpeg/");
  WriteJp2Seeds(root + "jp2/");
  WritePackSeeds(root + "pack/");
  WritePanoJSSeeds(root + "panojs/", argv[2]);
  return 0;
}
