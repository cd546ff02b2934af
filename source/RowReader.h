#pragma once
// One source format, read row by row: the interface every format reader (KRO, RAW, TIFF, ...) implements,
// and the description of the rows it delivers.
//
// A reader decodes only: it hands out each row in the file's own sample type and colour model, with
// nothing converted but the byte order (multi-byte samples always arrive in the machine's native order).
// Depth, channel and colour conversion to 8-bit RGB happen in one place after the reader, driven purely by
// RowLayout; so a reader never rounds, reorders, drops an alpha or applies a colour profile itself.
//
// Adding a format: one file pair under source/ (e.g. PngReader.h/.cpp) with a probe that fills TFileInfo
// (source/VelmarManager.h) and a function that opens a RowReader; TVelmar picks it by TFileInfo::Kind.
// No other reader changes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pyratile {

// The type of one sample, in native byte order.
enum class SampleType : uint8_t {
  U8,   // 0 .. 255
  U16,  // 0 .. 65535
  F32,  // IEEE float, 0.0 .. 1.0 nominal; values outside are clamped by the consumer
};

inline constexpr std::size_t SampleBytes(SampleType type) {
  return type == SampleType::U8 ? 1 : type == SampleType::U16 ? 2 : 4;
}

// How the colour samples of a pixel are to be read. The colour samples come first in every pixel, in the
// order named here; ColourSamples() gives their number.
enum class ColourModel : uint8_t {
  Grey,     // 1 sample: black .. white
  RGB,      // 3 samples: red, green, blue
  CMYK,     // 4 samples: cyan, magenta, yellow, black ink; 0 = no ink, the type's maximum = full ink
  Palette,  // 1 sample: an index into RowLayout::Palette (U8 or U16 only)
  Lab,      // 3 samples: CIE L*, a*, b*, encoded as RowLayout::Lab says (U8 or U16 only)
};

inline constexpr int ColourSamples(ColourModel model) {
  return model == ColourModel::RGB || model == ColourModel::Lab ? 3 : model == ColourModel::CMYK ? 4 : 1;
}

// How L*a*b* samples are stored. L* runs from 0 to the type's maximum for 0 .. 100 in both.
enum class LabCoding : uint8_t {
  SignedAB,  // TIFF's CIELab: a* and b* are signed whole numbers, a* = value (8 bits) or value / 256 (16 bits)
  OffsetAB,  // ICC's encoding (TIFF's ICCLab): a* = value - 128 (8 bits) or value / 256 - 128 (16 bits)
};

// The chromaticity of a white, CIE x and y.
struct WhiteXy {
  double X = 0.3457;  // D50, the white of ICC's L*a*b*
  double Y = 0.3585;
};

// How a pixel's alpha sample, where there is one, combines with its colour.
enum class AlphaKind : uint8_t {
  None,        // no sample is declared as alpha: every extra sample is ignored and every pixel opaque
  Straight,    // the colour samples are the colour itself
  Associated,  // the colour samples are premultiplied by the alpha
};

// One colour of a palette, 16 bits per component (0 .. 65535), as TIFF's ColorMap stores it. An 8-bit
// colour map (PNG's PLTE) is widened by v * 257.
struct PaletteEntry {
  uint16_t Red = 0;
  uint16_t Green = 0;
  uint16_t Blue = 0;
};

// The rows a reader delivers. A row is Width pixels, left to right, with nothing between pixels or after
// the last; a pixel is SamplesPerPixel samples of type Sample: first the ColourSamples(Model) colour
// samples, then SamplesPerPixel - ColourSamples(Model) extra samples, which the consumer ignores but for
// one the file declares as alpha (RowLayout::Alpha). Rows are delivered from the top of the image to the bottom.
struct RowLayout {
  uint32_t Width = 0;
  uint32_t Height = 0;
  SampleType Sample = SampleType::U8;
  uint8_t SamplesPerPixel = 3;  // at least ColourSamples(Model)
  ColourModel Model = ColourModel::RGB;
  // Every colour sample is stored inverted (maximum - value): TIFF's MinIsWhite grey, Adobe's CMYK JPEGs.
  bool Inverted = false;
  // Model Lab: the encoding of a* and b*, and the white the values are relative to.
  LabCoding Lab = LabCoding::OffsetAB;
  WhiteXy LabWhite;
  // The extra sample the file declares as alpha, and its place in the pixel.
  AlphaKind Alpha = AlphaKind::None;
  uint8_t AlphaSample = 0;
  // Model Palette: the colours, indexed by the sample value; an index past the end shows as black.
  std::vector<PaletteEntry> Palette;
  // The embedded ICC profile, byte for byte as stored in the file; empty when the source carries none
  // (its samples are then taken to be sRGB, or for Grey and CMYK, plain device values).
  std::vector<uint8_t> IccProfile;
  // Where the stored rows lie in the upright picture (source/Orientation.h); rows are delivered as stored.
  uint8_t Orientation = 1;

  std::size_t PixelBytes() const { return std::size_t{SamplesPerPixel} * SampleBytes(Sample); }
  std::size_t RowBytes() const { return std::size_t{Width} * PixelBytes(); }
  // 8-bit RGB without a profile or an alpha: the rows can go to the tiles as they are.
  bool IsPlainRgb8() const {
    return Sample == SampleType::U8 && Model == ColourModel::RGB && !Inverted && IccProfile.empty() &&
           Alpha == AlphaKind::None;
  }
};

// Streams the rows of one open source file. Created by the format's open function, already holding the
// file; destroying it closes the file and frees everything it allocated.
class RowReader {
 public:
  virtual ~RowReader() = default;

  // What ReadRow delivers. Fixed for the reader's life.
  virtual const RowLayout& Layout() const = 0;

  // Fills out (Layout().RowBytes() bytes, allocated by the caller) with row `row` and returns the number
  // of bytes delivered: RowBytes() for a whole row; fewer (possibly 0) when the file ends early or cannot
  // be read or decoded. Rows are asked for in increasing order, 0, 1, 2, ..., each once; a reader may rely
  // on that and need not support seeking back. Never throws for a broken file: it returns 0 instead.
  virtual std::size_t ReadRow(uint32_t row, uint8_t* out) = 0;

  // Fills out with up to count rows from first on, one after the other, as many as the reader gives
  // cheaply in one go (a stored file: one read for a run of rows), and returns how many it delivered
  // whole: 0 when row first cannot be read. Fewer than count is no failure; the next call goes on
  // from there. This reader delivers one row a call.
  virtual uint32_t ReadRows(uint32_t first, uint32_t count, uint8_t* out) {
    return count > 0 && ReadRow(first, out) == Layout().RowBytes() ? 1 : 0;
  }
};

}  // namespace pyratile
