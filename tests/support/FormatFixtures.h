#pragma once
// Photoshop, PNG and JPEG sources written by the tests: PNG and JPEG through libpng and libjpeg with every
// option set on purpose, Photoshop files by ImageMagick from samples the tests write, and Photoshop bytes
// built by hand where a file must be broken in a particular way.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <png.h>

#include "tests/support/SourceFixtures.h"

namespace pyratile::testing {

// Writes the pixels as headerless samples (R, G, B, A in that order, channels of them; 16-bit ones Wide16
// and big-endian) and has ImageMagick's convert turn them into output, reading them as inputFormat ("gray",
// "rgb", "rgba" or "cmyk") with the options given before the output. A test failure when convert fails.
void ConvertSamples(const std::string& scratch, uint32_t width, uint32_t height, int bits,
                    const std::string& inputFormat, const PixelFunction& pixels, const std::string& options,
                    const std::string& output);

struct PngOptions {
  uint32_t Width = 8;
  uint32_t Height = 8;
  int Bits = 8;  // 1, 2, 4 (grey and palette), 8 or 16
  // PNG_COLOR_TYPE_*: grey stores the red sample, grey-alpha red and alpha, palette indexes the distinct
  // colours in the order they first appear.
  int ColourType = PNG_COLOR_TYPE_RGB;
  bool Interlaced = false;
  double Gamma = 0;  // written as a gAMA chunk when not 0
  std::vector<uint8_t> IccProfile;
};

// Writes the PNG through libpng; samples of fewer than 8 bits hold the top bits of the 8-bit value, 16-bit
// samples Wide16 of it.
void WritePng(const std::string& path, const PngOptions& options, const PixelFunction& pixels);

struct JpegOptions {
  uint32_t Width = 8;
  uint32_t Height = 8;
  J_COLOR_SPACE Input = JCS_RGB;     // JCS_GRAYSCALE (red sample), JCS_RGB, or JCS_CMYK (R, G, B, A as C, M, Y, K)
  J_COLOR_SPACE Stored = JCS_YCbCr;  // as the file holds it: the input's own space, YCbCr or YCCK
  bool Progressive = false;
  std::vector<uint8_t> IccProfile;
  uint16_t Orientation = 0;  // written as the EXIF orientation of an APP1 marker when not 0
};

// Writes the JPEG through libjpeg at quality 100 without subsampling, so that decoding comes close to the
// pixels written. libjpeg marks CMYK and YCCK files with Adobe's marker.
void WriteJpeg(const std::string& path, const JpegOptions& options, const PixelFunction& pixels);

// The sections of a Photoshop file, each field settable to a wrong value.
struct PsdParts {
  uint16_t Version = 1;  // 2 for PSB
  uint16_t Channels = 3;
  uint32_t Width = 4;
  uint32_t Height = 2;
  uint16_t Depth = 8;
  uint16_t Mode = 3;               // RGB
  std::vector<uint8_t> Resources;  // the blocks of the resource section
  uint16_t Compression = 0;
  std::vector<uint8_t> ImageData;  // everything after the compression field
};

// One image resource block with an empty name.
std::vector<uint8_t> PsdResource(uint16_t id, const std::vector<uint8_t>& data);
// The bytes of a file with empty colour mode data and no layers.
std::vector<uint8_t> PsdBytes(const PsdParts& parts);

}  // namespace pyratile::testing
