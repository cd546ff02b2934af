#pragma once
// Small source images written by the tests themselves: KRO, RAW and TIFF files whose pixels come from
// a function of (x, y), plus the row bytes a reader must deliver for them.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <tiff.h>

#include "imaging/Image.h"

namespace pyratile::testing {

struct Rgba8 {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  uint8_t A = 255;
  friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

using PixelFunction = std::function<Rgba8(uint32_t x, uint32_t y)>;

// Neighbouring pixels differ in every sample, so swapped, shifted or repeated rows and columns show.
Rgba8 TestPattern(uint32_t x, uint32_t y);

// One flat colour in the first 256 rows, noise below: a first band of tiles that encodes to a few bytes,
// then tiles of tens of kilobytes, for a file size limit to let the first through and stop the others.
Rgba8 FlatBandThenNoise(uint32_t x, uint32_t y);

// The RGB of pixels over width x height, as a source of them reads.
RgbImage Picture(uint32_t width, uint32_t height, const PixelFunction& pixels);

// The 16-bit sample the writers store for an 8-bit value: the value in the high byte and its complement
// in the low byte, so the two bytes always differ and a wrong byte order shows.
uint16_t Wide16(uint8_t value);

// The bytes of row y as a reader delivers them: channels samples per pixel (R, G, B, then A), 8 or 16
// bits each, 16-bit samples big-endian when bigEndian16 and little-endian otherwise.
std::vector<uint8_t> ExpectedRow(const PixelFunction& pixels, uint32_t y, uint32_t width, int channels, int bits,
                                 bool bigEndian16);

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);

// Every file below folder, by its path relative to it.
using FileTree = std::map<std::string, std::vector<uint8_t>>;
FileTree FilesBelow(const std::string& folder);
// The names of what lies directly in folder, sorted.
std::vector<std::string> NamesIn(const std::string& folder);
// Records a failure for every file that only one tree has or whose bytes differ.
void ExpectSameFiles(const FileTree& one, const FileTree& other);

// The 20-byte KRO header; every field can be set wrong on purpose.
struct KroHeader {
  std::string Magic = "KRO";
  uint8_t Version = 1;
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t Bits = 8;
  uint32_t Channels = 4;
};
std::vector<uint8_t> KroHeaderBytes(const KroHeader& header);
// The header, then a hole as long as the pixels it describes (of 8 or 16 bits): a file of the size a real
// one has that takes no disk space.
void WriteSparseKro(const std::string& path, const KroHeader& header);

// A KRO of RGBA pixels, bits 8 or 16 (16-bit samples big-endian).
void WriteKro(const std::string& path, uint32_t width, uint32_t height, int bits, const PixelFunction& pixels);
// A headerless RAW of RGB pixels, bits 8 or 16 (16-bit samples little-endian).
void WriteRaw(const std::string& path, uint32_t width, uint32_t height, int bits, const PixelFunction& pixels);

struct TiffOptions {
  uint32_t Width = 8;
  uint32_t Height = 8;
  uint16_t Bits = 8;                              // 1, 8, 16, or 32 for floating-point samples (v / 255)
  uint16_t Samples = 3;                           // with PHOTOMETRIC_RGB: 3, or 4 with the alpha as the fourth sample
  uint16_t ExtraSample = EXTRASAMPLE_UNASSALPHA;  // what the fourth sample of RGB is declared as
  // RGB, MINISBLACK (grey = red), MINISWHITE (255 - red), SEPARATED (CMYK of the RGB, 4 samples), YCBCR
  // (JPEG-compressed through libtiff's RGB mode, or uncompressed without subsampling), PALETTE (1 sample; at most 256
  // colours).
  uint16_t Photometric = PHOTOMETRIC_RGB;
  uint16_t Compression = COMPRESSION_NONE;
  uint16_t Planar = PLANARCONFIG_CONTIG;
  bool Tiled = false;
  uint32_t TileSize = 16;        // tile width and length when Tiled
  uint32_t RowsPerStrip = 3;     // when striped
  bool StripsInReverse = false;  // the strips stored from the last to the first, as some writers do
  bool BigTiff = false;
  bool BigEndian = false;           // byte order of the file; little-endian otherwise
  std::vector<uint8_t> IccProfile;  // embedded when not empty
  uint16_t Orientation = 0;         // the Orientation tag, written when not 0
};

// Writes the TIFF through libtiff; false (with a test failure recorded) when libtiff refuses.
bool WriteTiff(const std::string& path, const TiffOptions& options, const PixelFunction& pixels);

// A 300 x 200 RGB TIFF of about 3 KB that declares tiles of 65536 x 65536 pixels, its one tile a few
// bytes of junk: a reader that trusts the tile size allocates gigabytes.
void WriteBigTileTiff(const std::string& path);

// Drops one entry from the first directory of a classic (not Big) TIFF, as a broken writer would leave it.
void RemoveTiffTag(const std::string& path, uint16_t tag);

// A fresh empty folder for one test's files, removed with the object.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The path of name inside the folder.
  std::string operator/(const std::string& name) const;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace pyratile::testing
