#pragma once
// Photoshop documents (.psd, and .psb for large documents): the merged image that follows the layers,
// streamed row by row with one file cursor per channel, so no channel plane is ever held in memory.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pyratile {

enum class PsdColourMode : uint16_t { Bitmap = 0, Grey = 1, Indexed = 2, Rgb = 3, Cmyk = 4, Multichannel = 7,
                                      Duotone = 8, Lab = 9 };

enum class PsdCompression : uint16_t { Raw = 0, Rle = 1, Zip = 2, ZipPredicted = 3 };

// The fixed 26 bytes at the start of the file.
struct PsdHeader {
  bool Large = false;  // version 2: 8-byte section lengths, 4-byte RLE row counts
  uint16_t Channels = 0;
  uint32_t Height = 0;
  uint32_t Width = 0;
  uint16_t Depth = 0;
  uint16_t Mode = 0;
};
inline constexpr std::size_t kPsdHeaderSize = 26;

// The header's fields, or empty when the bytes are no Photoshop header (signature or version).
std::optional<PsdHeader> ParsePsdHeader(std::span<const uint8_t, kPsdHeaderSize> bytes);

// The colour channels the merged image stores first: 1 for grey, 3 for RGB, 4 for CMYK; 0 otherwise.
int PsdColourChannels(uint16_t mode);

// What the image resources say about the merged image.
struct PsdResources {
  std::vector<uint8_t> IccProfile;  // resource 1039, empty when absent
  bool HasMergedImage = true;       // false when resource 1057 says the merged image is a blank stand-in
};

// Expands one PackBits-compressed row into row, which it must fill exactly. False when the data ends
// early or a run would pass the row's end.
bool UnpackBits(std::span<const uint8_t> packed, std::span<uint8_t> row);

// The longest packed form of a row of rowBytes bytes: a literal header before every 128 bytes.
std::size_t PackBitsBound(std::size_t rowBytes);

// Everything the reader needs before the first row, read from the file's sections.
struct PsdDescription {
  PsdHeader Header;
  PsdResources Resources;
  PsdCompression Compression = PsdCompression::Raw;
  uint64_t PixelDataOffset = 0;  // first byte after the compression field
};

// Reads the sections up to the merged image. On failure returns empty and sets problem to a text for the
// user.
std::optional<PsdDescription> DescribePsd(const std::string& path, std::string& problem);

class PsdRowReader {
 public:
  struct State;
  explicit PsdRowReader(std::unique_ptr<State> state);  // see Open
  ~PsdRowReader();
  PsdRowReader(const PsdRowReader&) = delete;
  PsdRowReader& operator=(const PsdRowReader&) = delete;

  // Opens the merged image of a described file: places one cursor per colour channel (after reading the RLE
  // row counts of the channels before it). Empty, with problem set, when the file does not hold what the
  // description promises; throws std::bad_alloc when its buffers cannot be had.
  static std::unique_ptr<PsdRowReader> Open(const std::string& path, const PsdDescription& description,
                                            std::string& problem);

  // Fills out with the next row: the colour channels interleaved, 16-bit samples big-endian as stored.
  // False when the file ends early or a row does not decode.
  bool ReadRow(uint8_t* out);

 private:
  std::unique_ptr<State> state_;
};

}  // namespace pyratile
