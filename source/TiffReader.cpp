#include "source/TiffReader.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "files/PositionedIo.h"
#include "source/Orientation.h"
#include "source/ParallelRows.h"
#include "source/VelmarUtils.h"

namespace pyratile {

namespace {

constexpr const char* kSupportedDepths =
    "; Pyratile reads TIFF images of 8 or 16 bits per sample, 32-bit floating point (RGB, grey or CMYK), and "
    "grey or palette images of 1, 2 or 4 bits";
constexpr const char* kSupportedModels =
    "; Pyratile reads TIFF images in grey, RGB, palette, CMYK, YCbCr and CIE or ICC L*a*b* colours";
constexpr const char* kTiffChannelsError = "The number of color channels must be 3 or 4";
constexpr const char* kTooManyChannels = "The number of color channels must be 16 at most";
constexpr const char* kZeroSize = "Height or Width = 0";
constexpr const char* kNoMemory = "Velmar.OpenInFile : No enough memory";
constexpr const char* kTiffNotOpened = "The file cannot be opened as a TIFF image";
constexpr const char* kTiffNotReadable = "Velmar.OpenInFile : The TIFF file cannot be read";

constexpr uint16_t kMaxSamples = 16;
// A tile or strip held whole may take this much, or two rows of tiles of the image if that is more.
constexpr uint64_t kChunkBudget = uint64_t{64} << 20;

// A libtiff diagnostic as one text: the printf-style format filled in.
std::string Formatted(const char* format, va_list args) {
  va_list measuring;
  va_copy(measuring, args);
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  std::string message(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(message.data(), message.size() + 1, format, args);
  return message;
}

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// An open libtiff handle that keeps the first warning libtiff gave about it. A warning while pixels are
// decoded ("Corrupt JPEG data", PackBits' "Discarding N bytes") means the rows are wrong, so the readers
// fail the read, as libjpeg's warnings do elsewhere; one about the tags, while the file is opened, is no
// damage to the rows. The process's handlers hear every warning all the same.
class TiffHandle {
 public:
  TiffHandle() = default;
  // quiet: libtiff's errors and warnings about this handle stay with it, unheard by the process.
  TiffHandle(const std::string& path, const char* mode, bool quiet = false) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return;
    TIFFOpenOptionsSetWarningHandlerExtR(options, quiet ? NoteQuietly : NoteWarning, warning_.get());
    if (quiet) TIFFOpenOptionsSetErrorHandlerExtR(options, Ignore, nullptr);
    tiff_.reset(TIFFOpenExt(path.c_str(), mode, options));
    TIFFOpenOptionsFree(options);
  }

  TIFF* get() const { return tiff_.get(); }
  explicit operator bool() const { return tiff_ != nullptr; }

  // Call before pixels are decoded.
  void ForgetWarnings() { warning_->clear(); }
  // Whether libtiff warned since ForgetWarnings; the warning then goes to the error handler as the read
  // error it is.
  bool Warned() const {
    if (warning_->empty()) return false;
    TIFFErrorExtR(tiff_.get(), nullptr, "%s", warning_->c_str());
    return true;
  }

 private:
  static int NoteWarning(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto& warning = *static_cast<std::string*>(user);
    if (!warning.empty()) return 0;
    warning = module != nullptr && *module != '\0' ? module + std::string(": ") : std::string();
    warning += Formatted(format, args);
    return 0;  // the process's handler hears it too
  }
  static int NoteQuietly(TIFF* tiff, void* user, const char* module, const char* format, va_list args) {
    NoteWarning(tiff, user, module, format, args);
    return 1;
  }
  static int Ignore(TIFF*, void*, const char*, const char*, va_list) { return 1; }

  std::unique_ptr<std::string> warning_ = std::make_unique<std::string>();  // outlives the handle
  std::unique_ptr<TIFF, TiffCloser> tiff_;
};

// Without a memory mapping, a file cut short while it is read gives a read error instead of SIGBUS.
TiffHandle OpenTiff(const std::string& path) { return TiffHandle(path, "rm"); }

uint16_t Field16(TIFF* tiff, uint32_t tag) {
  uint16_t value = 0;
  TIFFGetFieldDefaulted(tiff, tag, &value);
  return value;
}

enum class RowSource {
  Scanlines,       // contiguous strips: libtiff decodes row after row, a large strip in pieces
  PlaneScanlines,  // separate planes in strips: one handle per plane, each decoding row after row
  Tiles,           // one row of tiles at a time, interleaved
  Converted,       // any other colour model libtiff can turn into 8-bit RGBA
  Unreadable,
};

// How the rows of a TIFF are read and what they hold.
struct TiffShape {
  RowSource Source = RowSource::Unreadable;
  RowLayout Layout;
  uint16_t Bits = 0;
  uint16_t Samples = 0;
  std::string DepthProblem;   // the samples are of a type that cannot be read: what they are
  std::string ColourProblem;  // the colour model cannot be read: what it is
  bool TooFewRgbSamples = false;
};

std::string DepthName(uint16_t bits, uint16_t format) {
  const std::string size = std::to_string(bits) + "-bit ";
  switch (format) {
    case SAMPLEFORMAT_IEEEFP:
      return size + "floating-point samples";
    case SAMPLEFORMAT_INT:
      return size + "signed samples";
    case SAMPLEFORMAT_UINT:
      return size + "samples";
    default:
      return size + "complex or undefined samples";
  }
}

std::string ColourModelName(uint16_t photometric, uint16_t bits) {
  switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
      return std::to_string(bits) + "-bit grey";
    case PHOTOMETRIC_PALETTE:
      return "a palette of " + std::to_string(bits) + "-bit indices";
    case PHOTOMETRIC_SEPARATED:
      return "separated inks other than CMYK";
    case PHOTOMETRIC_MASK:
      return "a transparency mask";
    case PHOTOMETRIC_ITULAB:
      return "ITU L*a*b* colours";
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV:
      return "high-dynamic-range LogLuv colours";
    case PHOTOMETRIC_CFA:
    case 34892:  // LinearRaw
      return "undemosaiced camera raw data";
    default:
      return "colours of the unknown kind " + std::to_string(photometric);
  }
}

// The extra sample declared as alpha (ExtraSamples 1 or 2), which must directly follow the colours.
AlphaKind AlphaOf(TIFF* tiff, ColourModel model, uint16_t samples) {
  uint16_t count = 0;
  uint16_t* kinds = nullptr;
  if (samples <= ColourSamples(model) || TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) != 1 || count == 0)
    return AlphaKind::None;
  return kinds[0] == EXTRASAMPLE_ASSOCALPHA   ? AlphaKind::Associated
         : kinds[0] == EXTRASAMPLE_UNASSALPHA ? AlphaKind::Straight
                                              : AlphaKind::None;
}

// Palette colours; old writers store 8-bit values in the 16-bit map, which are then widened.
std::vector<PaletteEntry> ReadPalette(TIFF* tiff, uint16_t bits) {
  uint16_t* red = nullptr;
  uint16_t* green = nullptr;
  uint16_t* blue = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) != 1) return {};
  std::vector<PaletteEntry> palette(std::size_t{1} << bits);
  bool eightBit = true;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    palette[i] = {red[i], green[i], blue[i]};
    eightBit = eightBit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
  }
  if (eightBit)
    for (PaletteEntry& entry : palette)
      entry = {uint16_t(entry.Red * 257), uint16_t(entry.Green * 257), uint16_t(entry.Blue * 257)};
  return palette;
}

std::vector<uint8_t> ReadIccProfile(TIFF* tiff) {
  uint32_t size = 0;
  const uint8_t* data = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &size, &data) != 1 || data == nullptr) return {};
  return std::vector<uint8_t>(data, data + size);
}

// The Photometric tag as the current directory stores it, 0 where it cannot be read: libtiff takes an
// 8-bit palette image whose ColorMap is missing or of the wrong size for grey (or RGB), without a word.
uint16_t StoredPhotometric(TIFF* tiff) {
  const bool big = TIFFIsBigTIFF(tiff) != 0;
  const auto number = [bigEndian = TIFFIsBigEndian(tiff) != 0](const uint8_t* bytes, int size) {
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) value |= uint64_t{bytes[i]} << (8 * (bigEndian ? size - 1 - i : i));
    return value;
  };
  const int fd = TIFFFileno(tiff);
  const uint64_t at = TIFFCurrentDirOffset(tiff);
  uint8_t count[8] = {};
  const int countSize = big ? 8 : 2, entrySize = big ? 20 : 12;
  if (ReadAt(fd, count, countSize, at) != static_cast<std::size_t>(countSize)) return 0;
  const uint64_t entries = std::min<uint64_t>(number(count, countSize), 4096);
  std::vector<uint8_t> table(entries * entrySize);
  if (ReadAt(fd, table.data(), table.size(), at + countSize) != table.size()) return 0;
  for (uint64_t entry = 0; entry < entries; ++entry) {
    const uint8_t* field = table.data() + entry * entrySize;
    if (number(field, 2) == TIFFTAG_PHOTOMETRIC && number(field + 2, 2) == TIFF_SHORT)
      return static_cast<uint16_t>(number(field + (big ? 12 : 8), 2));
  }
  return 0;
}

// Learns the shape; switches JPEG-compressed YCbCr to libtiff's RGB output, so call it on every handle
// that will be read.
TiffShape Describe(TIFF* tiff) {
  TiffShape shape;
  RowLayout& layout = shape.Layout;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.Width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.Height);
  // A file without these tags (a bilevel one may leave both out) is decoded with TIFF's default of 1.
  shape.Bits = Field16(tiff, TIFFTAG_BITSPERSAMPLE);
  shape.Samples = Field16(tiff, TIFFTAG_SAMPLESPERPIXEL);
  layout.Orientation = ValidOrientation(Field16(tiff, TIFFTAG_ORIENTATION));
  const uint16_t format = Field16(tiff, TIFFTAG_SAMPLEFORMAT);
  const uint16_t samples = shape.Samples;

  uint16_t photometric = 0;
  if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 1)
    photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  if (photometric == PHOTOMETRIC_YCBCR && Field16(tiff, TIFFTAG_COMPRESSION) == COMPRESSION_JPEG) {
    // The JPEG codec then hands out RGB, upsampled, in place of the stored YCbCr.
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    photometric = PHOTOMETRIC_RGB;
  }
  shape.TooFewRgbSamples = photometric == PHOTOMETRIC_RGB && samples < 3;
  if (photometric != PHOTOMETRIC_PALETTE && StoredPhotometric(tiff) == PHOTOMETRIC_PALETTE) {
    shape.ColourProblem = "a palette image without a usable ColorMap, the colours its indices stand for";
    return shape;
  }
  bool knownModel = true;  // otherwise read through libtiff's conversion, if at all
  switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
      layout.Model = ColourModel::Grey;
      layout.Inverted = photometric == PHOTOMETRIC_MINISWHITE;
      break;
    case PHOTOMETRIC_RGB:
      layout.Model = ColourModel::RGB;
      break;
    case PHOTOMETRIC_PALETTE:
      layout.Model = ColourModel::Palette;
      break;
    case PHOTOMETRIC_SEPARATED:
      layout.Model = ColourModel::CMYK;
      break;
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB: {
      layout.Model = ColourModel::Lab;
      layout.Lab = photometric == PHOTOMETRIC_CIELAB ? LabCoding::SignedAB : LabCoding::OffsetAB;
      float* white = nullptr;
      if (TIFFGetField(tiff, TIFFTAG_WHITEPOINT, &white) == 1 && white != nullptr && white[0] > 0 && white[1] > 0)
        layout.LabWhite = {white[0], white[1]};
      break;
    }
    default:
      knownModel = false;
      break;
  }
  const bool native = knownModel && samples >= ColourSamples(layout.Model) &&
                      (layout.Model != ColourModel::CMYK || Field16(tiff, TIFFTAG_INKSET) == INKSET_CMYK);
  // L*a*b* writers disagree on whether the signed a* and b* make the samples signed.
  const bool integerFormat =
      format == SAMPLEFORMAT_UINT || (layout.Model == ColourModel::Lab && format == SAMPLEFORMAT_INT);
  const bool integer8or16 = integerFormat && (shape.Bits == 8 || shape.Bits == 16);
  const bool float32 = format == SAMPLEFORMAT_IEEEFP && shape.Bits == 32 && layout.Model != ColourModel::Palette &&
                       layout.Model != ColourModel::Lab;

  char message[1024] = {};
  if (native && (integer8or16 || float32)) {
    layout.Sample = shape.Bits == 8 ? SampleType::U8 : shape.Bits == 16 ? SampleType::U16 : SampleType::F32;
    const bool separate = Field16(tiff, TIFFTAG_PLANARCONFIG) == PLANARCONFIG_SEPARATE;
    layout.Alpha = AlphaOf(tiff, layout.Model, samples);
    layout.AlphaSample = static_cast<uint8_t>(ColourSamples(layout.Model));
    // Planes beyond the colours and the alpha are never read at all.
    const uint16_t planes =
        static_cast<uint16_t>(ColourSamples(layout.Model) + (layout.Alpha != AlphaKind::None ? 1 : 0));
    layout.SamplesPerPixel = static_cast<uint8_t>(separate ? planes : std::min(samples, kMaxSamples));
    if (layout.Model == ColourModel::Palette) layout.Palette = ReadPalette(tiff, shape.Bits);
    layout.IccProfile = ReadIccProfile(tiff);
    shape.Source = TIFFIsTiled(tiff) ? RowSource::Tiles : separate ? RowSource::PlaneScanlines : RowSource::Scanlines;
  } else if (photometric != PHOTOMETRIC_CIELAB && photometric != PHOTOMETRIC_ICCLAB && TIFFRGBAImageOK(tiff, message)) {
    // What libtiff converts (fewer than 8 bits, YCbCr, ...) arrives as 8-bit RGBA: grey as three equal
    // samples, which keep a grey profile; a palette or YCbCr image keeps its RGB profile. libtiff has
    // already undone MinIsWhite and premultiplied any alpha.
    layout.Sample = SampleType::U8;
    layout.SamplesPerPixel = 4;
    layout.Inverted = false;
    if (layout.Model != ColourModel::Grey) layout.Model = ColourModel::RGB;
    layout.Alpha = AlphaOf(tiff, knownModel ? layout.Model : ColourModel::RGB, samples) != AlphaKind::None
                       ? AlphaKind::Associated
                       : AlphaKind::None;
    layout.AlphaSample = 3;
    layout.IccProfile = ReadIccProfile(tiff);
    shape.Source = RowSource::Converted;
  } else if (!integer8or16 && !float32 && shape.Bits >= 8) {
    shape.DepthProblem = DepthName(shape.Bits, format);
  } else {
    shape.ColourProblem = ColourModelName(photometric, shape.Bits);
  }
  return shape;
}

// The bytes a chunk would take that must be held whole, and whether that is far more than the image needs.
std::string MemoryProblem(TIFF* tiff, const TiffShape& shape) {
  const RowLayout& layout = shape.Layout;
  uint32_t chunkWidth = layout.Width;
  uint32_t chunkHeight = 0;
  uint64_t bytes = 0;
  const char* what = "strips";
  if (shape.Source == RowSource::Tiles || (shape.Source == RowSource::Converted && TIFFIsTiled(tiff))) {
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &chunkWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &chunkHeight);
    bytes = TIFFTileSize64(tiff);
    what = "tiles";
  } else if (shape.Source == RowSource::Converted) {
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &chunkHeight);
    bytes = TIFFStripSize64(tiff);
  } else {
    return {};  // read row by row
  }
  const uint64_t rows = std::min(chunkHeight, layout.Height);
  const uint64_t rasterBytes = shape.Source == RowSource::Converted ? uint64_t{layout.Width} * rows * 4 : 0;
  const uint64_t needed = bytes + rasterBytes;
  const uint64_t tileRows = shape.Source == RowSource::Tiles ? 2 * layout.RowBytes() * rows : 0;
  if (needed <= std::max(kChunkBudget, tileRows) && chunkWidth > 0 && chunkHeight > 0) return {};
  return std::string("The TIFF image is stored in ") + what + " of " + FormatThousands(chunkWidth) + " x " +
         FormatThousands(chunkHeight) + " pixels, which would take " + FormatThousands(static_cast<int64_t>(needed)) +
         " bytes of memory at once, far more than its " + FormatThousands(layout.Width) + " x " +
         FormatThousands(layout.Height) + " pixels need";
}

bool SameLayout(const RowLayout& a, const RowLayout& b) {
  return a.Width == b.Width && a.Height == b.Height && a.Sample == b.Sample && a.SamplesPerPixel == b.SamplesPerPixel &&
         a.Model == b.Model;
}

// A file cut short still opens where its directory comes before the image data, and would pass for
// whole until a run reached the first row it lacks: every strip or tile must lie inside the file.
std::string CutShortProblem(TIFF* tiff, const TFileInfo& info) {
  const uint32_t chunks = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
  uint64_t end = 0;
  for (uint32_t chunk = 0; chunk < chunks; ++chunk)
    end = std::max(end, TIFFGetStrileOffset(tiff, chunk) + TIFFGetStrileByteCount(tiff, chunk));
  if (info.FileSize < 0 || end <= static_cast<uint64_t>(info.FileSize)) return {};
  return "The TIFF file " + ShownPath(info.FileName) + " is damaged or cut short: its image data runs to byte " +
         FormatThousands(static_cast<int64_t>(end)) + ", which its " + FormatThousands(info.FileSize) +
         " bytes cannot hold";
}

class TiffRows : public RowReader {
 public:
  TiffRows(TiffHandle tiff, RowLayout layout) : tiff_(std::move(tiff)), layout_(std::move(layout)) {}
  const RowLayout& Layout() const override { return layout_; }
  TIFF* Handle() const { return tiff_.get(); }

 protected:
  TiffHandle tiff_;
  RowLayout layout_;
};

// Rows of uncompressed strips, read straight from where they lie in the file into the caller's buffer:
// libtiff would read each whole strip into a buffer of its own and copy the rows out of it.
class StoredRows {
 public:
  // Not Ready when the image is compressed or its bytes need libtiff's handling (reversed bit order).
  StoredRows(TIFF* tiff, const std::string& path, SampleType sample, std::size_t rowBytes)
      : sample_(sample), rowBytes_(rowBytes) {
    if (Field16(tiff, TIFFTAG_COMPRESSION) != COMPRESSION_NONE || Field16(tiff, TIFFTAG_FILLORDER) != FILLORDER_MSB2LSB)
      return;
    file_.reset(std::fopen(path.c_str(), "rb"));
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip_);
  }

  bool Ready() const { return file_ && rowsPerStrip_ > 0; }

  // Reads the row of the plane into out, rowBytes bytes in the machine's byte order; false when its
  // strip does not hold it whole or the file cannot give it.
  bool Read(TIFF* tiff, uint32_t row, uint16_t plane, uint8_t* out) { return ReadRun(tiff, row, 1, plane, out) == 1; }

  // Reads up to count rows of the plane from first on into out, one after the other, in one read as
  // far as the strips holding them follow each other in the file; returns how many came whole.
  uint32_t ReadRun(TIFF* tiff, uint32_t first, uint32_t count, uint16_t plane, uint8_t* out) {
    uint32_t rows = 0;
    uint64_t start = 0;
    while (rows < count) {
      const uint32_t row = first + rows;
      const uint32_t strip = TIFFComputeStrip(tiff, row, plane);
      const uint64_t within = uint64_t{row % rowsPerStrip_} * rowBytes_;
      const uint64_t stripBytes = TIFFGetStrileByteCount(tiff, strip);
      if (within + rowBytes_ > stripBytes) break;
      const uint64_t offset = TIFFGetStrileOffset(tiff, strip) + within;
      if (rows == 0) start = offset;
      if (offset != start + uint64_t{rows} * rowBytes_) break;
      const uint64_t inStrip =
          std::min<uint64_t>((stripBytes - within) / rowBytes_, rowsPerStrip_ - row % rowsPerStrip_);
      rows += static_cast<uint32_t>(std::min<uint64_t>(inStrip, count - rows));
    }
    const std::size_t bytes = std::size_t{rows} * rowBytes_;
    if (rows == 0 || start > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) - bytes) return 0;
    rows = static_cast<uint32_t>(ReadAt(::fileno(file_.get()), out, bytes, start) / rowBytes_);
    if (TIFFIsByteSwapped(tiff)) {
      const auto samples = static_cast<tmsize_t>(std::size_t{rows} * rowBytes_ / SampleBytes(sample_));
      if (sample_ == SampleType::U16) TIFFSwabArrayOfShort(reinterpret_cast<uint16_t*>(out), samples);
      if (sample_ == SampleType::F32) TIFFSwabArrayOfFloat(reinterpret_cast<float*>(out), samples);
    }
    return rows;
  }

 private:
  FileHandle file_;  // read by position with pread, never through its buffer: no bytes read ahead go stale
  uint32_t rowsPerStrip_ = 0;
  SampleType sample_;
  std::size_t rowBytes_;
};

class ScanlineReader final : public TiffRows {
 public:
  ScanlineReader(TiffHandle tiff, RowLayout layout, const std::string& path)
      : TiffRows(std::move(tiff), std::move(layout)), stored_(tiff_.get(), path, layout_.Sample, layout_.RowBytes()) {}

  // Read straight from the file, rather than decoded by libtiff.
  bool Stored() const { return stored_.Ready(); }

  std::size_t ReadRow(uint32_t row, uint8_t* out) override {
    if (stored_.Ready()) return stored_.Read(tiff_.get(), row, 0, out) ? layout_.RowBytes() : 0;
    tiff_.ForgetWarnings();
    return TIFFReadScanline(tiff_.get(), out, row, 0) == 1 && !tiff_.Warned() ? layout_.RowBytes() : 0;
  }

  uint32_t ReadRows(uint32_t first, uint32_t count, uint8_t* out) override {
    return stored_.Ready() ? stored_.ReadRun(tiff_.get(), first, count, 0, out)
                           : RowReader::ReadRows(first, count, out);
  }

 private:
  StoredRows stored_;
};

// Separate planes in strips: each plane through a handle of its own, so that every handle decodes its
// strips from top to bottom. Uncompressed planes are read a row at a time straight from the file, as
// libtiff would hold a whole strip of them.
class PlaneReader final : public TiffRows {
 public:
  PlaneReader(TiffHandle tiff, RowLayout layout, const std::string& path)
      : TiffRows(std::move(tiff), std::move(layout)),
        stored_(tiff_.get(), path, layout_.Sample, static_cast<std::size_t>(TIFFScanlineSize64(tiff_.get()))) {
    planeRow_.resize(static_cast<std::size_t>(TIFFScanlineSize64(tiff_.get())));
    if (stored_.Ready()) return;
    for (int plane = 1; plane < layout_.SamplesPerPixel; ++plane) {
      TiffHandle handle = OpenTiff(path);
      if (!handle) return;
      Describe(handle.get());
      planes_.push_back(std::move(handle));
    }
  }

  bool Ready() const {
    const std::size_t sampleBytes = SampleBytes(layout_.Sample);
    const bool handles = stored_.Ready() || planes_.size() + 1 == layout_.SamplesPerPixel;
    return handles && planeRow_.size() == layout_.Width * sampleBytes;
  }

  std::size_t ReadRow(uint32_t row, uint8_t* out) override {
    const std::size_t sampleBytes = SampleBytes(layout_.Sample);
    const std::size_t pixelBytes = layout_.PixelBytes();
    for (uint16_t plane = 0; plane < layout_.SamplesPerPixel; ++plane) {
      if (!ReadPlane(row, plane)) return 0;
      uint8_t* to = out + plane * sampleBytes;
      for (uint32_t x = 0; x < layout_.Width; ++x, to += pixelBytes)
        std::memcpy(to, planeRow_.data() + x * sampleBytes, sampleBytes);
    }
    return layout_.RowBytes();
  }

 private:
  bool ReadPlane(uint32_t row, uint16_t plane) {
    if (stored_.Ready()) return stored_.Read(tiff_.get(), row, plane, planeRow_.data());
    TiffHandle& handle = planes_.empty() || plane == 0 ? tiff_ : planes_[plane - 1];
    handle.ForgetWarnings();
    return TIFFReadScanline(handle.get(), planeRow_.data(), row, plane) == 1 && !handle.Warned();
  }

  std::vector<TiffHandle> planes_;  // compressed: planes 1 and on; plane 0 reads through tiff_
  StoredRows stored_;               // uncompressed: from the file itself
  std::vector<uint8_t> planeRow_;
};

// Where the tiles of a tiled TIFF put their pixels in the rows of a band of them.
struct TilePlacing {
  uint16_t Planes = 1;
  std::size_t UnitBytes = 0;  // bytes of one pixel within one plane, as stored
  uint32_t TileWidth = 0;
  uint32_t BandHeight = 0;     // the tile height, at most the image's
  std::size_t ChunkBytes = 0;  // of one decoded tile

  TilePlacing(TIFF* tiff, const RowLayout& layout, uint16_t fileSamples) {
    const bool separate = Field16(tiff, TIFFTAG_PLANARCONFIG) == PLANARCONFIG_SEPARATE;
    Planes = separate ? layout.SamplesPerPixel : 1;
    UnitBytes = separate ? SampleBytes(layout.Sample) : fileSamples * SampleBytes(layout.Sample);
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &TileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &BandHeight);
    BandHeight = std::clamp<uint32_t>(BandHeight, 1, layout.Height);
    ChunkBytes = static_cast<std::size_t>(TIFFTileSize64(tiff));
  }

  // Whether the tiles hold what the placing assumes, so that no copy can run past a buffer.
  bool Consistent(TIFF* tiff, const RowLayout& layout) const {
    return TileWidth > 0 && ChunkBytes >= static_cast<std::size_t>(TileWidth) * UnitBytes * BandHeight &&
           TIFFTileRowSize64(tiff) == TileWidth * UnitBytes && (Planes > 1 || UnitBytes >= layout.PixelBytes());
  }

  uint32_t TileColumns(const RowLayout& layout) const { return (layout.Width + TileWidth - 1) / TileWidth; }

  // Decodes the tile of plane at column left of the band from top into chunk and copies its pixels into
  // the band's rows; false when libtiff cannot decode it or warns.
  bool Place(TiffHandle& handle, const RowLayout& layout, uint32_t top, uint32_t left, uint16_t plane,
             std::vector<uint8_t>& chunk, uint8_t* band) const {
    TIFF* t = handle.get();
    handle.ForgetWarnings();
    const tmsize_t read = TIFFReadEncodedTile(t, TIFFComputeTile(t, left, top, 0, plane), chunk.data(),
                                              static_cast<tmsize_t>(chunk.size()));
    if (read < 0 || handle.Warned()) return false;
    const std::size_t pixelBytes = layout.PixelBytes();
    // Of each stored unit (a pixel, or one sample of a plane), the bytes kept: extra samples beyond the
    // sixteenth are dropped.
    const std::size_t kept = Planes > 1 ? UnitBytes : pixelBytes;
    const uint32_t rows = std::min(BandHeight, layout.Height - top);
    const uint32_t columns = std::min(TileWidth, layout.Width - left);
    for (uint32_t r = 0; r < rows; ++r) {
      const uint8_t* from = chunk.data() + static_cast<std::size_t>(r) * TileWidth * UnitBytes;
      uint8_t* to = band + r * layout.RowBytes() + left * pixelBytes + plane * UnitBytes;
      if (kept == UnitBytes && kept == pixelBytes) {
        std::memcpy(to, from, columns * pixelBytes);
      } else {
        for (uint32_t c = 0; c < columns; ++c) std::memcpy(to + c * pixelBytes, from + c * UnitBytes, kept);
      }
    }
    return true;
  }
};

// Rows come from whole tiles: one row of them, one tile per plane and tile column, is decoded and
// interleaved at a time, so memory follows the tile size and never the image height.
class TileReader final : public TiffRows {
 public:
  TileReader(TiffHandle tiff, RowLayout layout, uint16_t fileSamples)
      : TiffRows(std::move(tiff), std::move(layout)), placing_(tiff_.get(), layout_, fileSamples) {}

  bool Consistent() const { return placing_.Consistent(tiff_.get(), layout_); }
  const TilePlacing& Placing() const { return placing_; }

  std::size_t ReadRow(uint32_t row, uint8_t* out) override {
    const uint32_t top = row - row % placing_.BandHeight;
    if (top != bandTop_ && !LoadBand(top)) return 0;
    std::memcpy(out, band_.data() + (row - top) * layout_.RowBytes(), layout_.RowBytes());
    return layout_.RowBytes();
  }

 private:
  static constexpr uint32_t kNoBand = UINT32_MAX;

  bool LoadBand(uint32_t top) {
    bandTop_ = kNoBand;
    if (top >= layout_.Height) return false;
    // Held only once rows are read here: a reader whose bands are decoded on workers may never need them.
    chunk_.resize(placing_.ChunkBytes);
    band_.resize(layout_.RowBytes() * placing_.BandHeight);
    for (uint16_t plane = 0; plane < placing_.Planes; ++plane)
      for (uint32_t left = 0; left < layout_.Width; left += placing_.TileWidth)
        if (!placing_.Place(tiff_, layout_, top, left, plane, chunk_, band_.data())) return false;
    bandTop_ = top;
    return true;
  }

  TilePlacing placing_;
  uint32_t bandTop_ = kNoBand;
  std::vector<uint8_t> chunk_;
  std::vector<uint8_t> band_;
};

// One quiet libtiff handle per worker, each set up as the reader's own, so that workers decode at once.
std::vector<TiffHandle> WorkerHandles(const std::string& path, unsigned threads, const RowLayout& layout) {
  std::vector<TiffHandle> handles;
  for (unsigned worker = 0; worker < threads; ++worker) {
    TiffHandle handle(path, "rm", true);
    if (!handle || !SameLayout(Describe(handle.get()).Layout, layout)) return {};
    handles.push_back(std::move(handle));
  }
  return handles;
}

// The bands of a tiled TIFF decoded on workers: a band is one row of tiles, a piece one tile.
class TileBands final : public BandDecoder {
 public:
  TileBands(std::vector<TiffHandle> handles, const RowLayout& layout, const TilePlacing& placing)
      : handles_(std::move(handles)), layout_(layout), placing_(placing), chunks_(handles_.size()) {
    for (std::vector<uint8_t>& chunk : chunks_) chunk.resize(placing_.ChunkBytes);
  }

  uint32_t BandRows() const override { return placing_.BandHeight; }
  uint32_t Pieces(uint32_t) const override { return placing_.Planes * placing_.TileColumns(layout_); }
  bool Decode(unsigned worker, uint32_t band, uint32_t piece, uint8_t* rows) override {
    const uint32_t columns = placing_.TileColumns(layout_);
    const auto plane = static_cast<uint16_t>(piece / columns);
    const uint32_t left = piece % columns * placing_.TileWidth;
    return placing_.Place(handles_[worker], layout_, band * placing_.BandHeight, left, plane, chunks_[worker], rows);
  }

 private:
  std::vector<TiffHandle> handles_;
  RowLayout layout_;
  TilePlacing placing_;
  std::vector<std::vector<uint8_t>> chunks_;  // one decoded tile per worker
};

// The bands of compressed contiguous strips decoded on workers: a piece is one strip, decoded straight
// into the band's rows, which it fills exactly.
class StripBands final : public BandDecoder {
 public:
  StripBands(std::vector<TiffHandle> handles, const RowLayout& layout, uint32_t rowsPerStrip, uint32_t stripsPerBand)
      : handles_(std::move(handles)), layout_(layout), rowsPerStrip_(rowsPerStrip), stripsPerBand_(stripsPerBand) {}

  uint32_t BandRows() const override { return rowsPerStrip_ * stripsPerBand_; }
  uint32_t Pieces(uint32_t band) const override {
    const uint32_t rows = std::min(BandRows(), layout_.Height - band * BandRows());
    return (rows + rowsPerStrip_ - 1) / rowsPerStrip_;
  }
  bool Decode(unsigned worker, uint32_t band, uint32_t piece, uint8_t* rows) override {
    TiffHandle& handle = handles_[worker];
    const uint32_t top = band * BandRows() + piece * rowsPerStrip_;
    const std::size_t bytes = std::size_t{std::min(rowsPerStrip_, layout_.Height - top)} * layout_.RowBytes();
    handle.ForgetWarnings();
    const tmsize_t read = TIFFReadEncodedStrip(handle.get(), TIFFComputeStrip(handle.get(), top, 0),
                                               rows + std::size_t{piece} * rowsPerStrip_ * layout_.RowBytes(),
                                               static_cast<tmsize_t>(bytes));
    return read == static_cast<tmsize_t>(bytes) && !handle.Warned();
  }

 private:
  std::vector<TiffHandle> handles_;
  RowLayout layout_;
  uint32_t rowsPerStrip_;
  uint32_t stripsPerBand_;
};

// Colour models libtiff converts to 8-bit RGBA, one strip or tile row at a time.
class ConvertedReader final : public TiffRows {
 public:
  ConvertedReader(TiffHandle tiff, RowLayout layout) : TiffRows(std::move(tiff), std::move(layout)) {
    TIFF* t = tiff_.get();
    if (TIFFIsTiled(t)) {
      TIFFGetField(t, TIFFTAG_TILELENGTH, &bandHeight_);
    } else {
      TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &bandHeight_);
    }
    bandHeight_ = std::clamp<uint32_t>(bandHeight_, 1, layout_.Height);
    raster_.resize(static_cast<std::size_t>(layout_.Width) * bandHeight_);
    char message[1024] = {};
    begun_ = TIFFRGBAImageBegin(&image_, t, 0, message) == 1;
    // The rows as stored, like every other reader's: the run turns them upright.
    image_.req_orientation = image_.orientation;
  }

  ~ConvertedReader() override {
    if (begun_) TIFFRGBAImageEnd(&image_);
  }

  bool Ready() const { return begun_ && image_.width == layout_.Width && image_.height == layout_.Height; }

  std::size_t ReadRow(uint32_t row, uint8_t* out) override {
    const uint32_t top = row - row % bandHeight_;
    if (top != bandTop_ && !LoadBand(top)) return 0;
    const uint32_t* pixels = raster_.data() + static_cast<std::size_t>(row - top) * layout_.Width;
    for (uint32_t x = 0; x < layout_.Width; ++x) {
      const uint32_t pixel = pixels[x];
      *out++ = static_cast<uint8_t>(TIFFGetR(pixel));
      *out++ = static_cast<uint8_t>(TIFFGetG(pixel));
      *out++ = static_cast<uint8_t>(TIFFGetB(pixel));
      *out++ = static_cast<uint8_t>(TIFFGetA(pixel));
    }
    return layout_.RowBytes();
  }

 private:
  static constexpr uint32_t kNoBand = UINT32_MAX;

  bool LoadBand(uint32_t top) {
    bandTop_ = kNoBand;
    if (top >= layout_.Height) return false;
    image_.row_offset = static_cast<int>(top);
    image_.col_offset = 0;
    tiff_.ForgetWarnings();
    if (TIFFRGBAImageGet(&image_, raster_.data(), layout_.Width, std::min(bandHeight_, layout_.Height - top)) != 1 ||
        tiff_.Warned())
      return false;
    bandTop_ = top;
    return true;
  }

  uint32_t bandHeight_ = 0;
  uint32_t bandTop_ = kNoBand;
  std::vector<uint32_t> raster_;
  TIFFRGBAImage image_{};
  bool begun_ = false;
};

// Strips larger than this are decoded by libtiff on the caller's thread, in pieces of rows.
constexpr std::size_t kLargestDecodedStrip = std::size_t{16} << 20;

// The rows of a tiled or strip-compressed reader decoded on threads workers, each with its own handle;
// the reader itself where that cannot pay (one worker, one tile column and row, strips too large to
// hold several) or the handles cannot be had.
std::unique_ptr<RowReader> DecodedOnWorkers(std::unique_ptr<TiffRows> reader, const std::string& path,
                                            unsigned threads) {
  const RowLayout& layout = reader->Layout();
  threads = DecodeThreads(threads);
  std::unique_ptr<BandDecoder> decoder;
  if (const auto* tiles = dynamic_cast<const TileReader*>(reader.get())) {
    const TilePlacing& placing = tiles->Placing();
    // Each worker holds a decoded tile: no more workers than the budget has room for.
    threads = std::min<unsigned>(
        threads, static_cast<unsigned>(kDecodeAheadBudget / std::max<std::size_t>(placing.ChunkBytes, 1)));
    if (threads < 2 || (placing.TileColumns(layout) == 1 && placing.BandHeight >= layout.Height)) return reader;
    std::vector<TiffHandle> handles = WorkerHandles(path, threads, layout);
    if (handles.empty()) return reader;
    decoder = std::make_unique<TileBands>(std::move(handles), layout, placing);
  } else {
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(reader->Handle(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::min(rowsPerStrip, layout.Height);
    const std::size_t stripBytes = std::size_t{rowsPerStrip} * layout.RowBytes();
    if (rowsPerStrip == 0 || stripBytes > kLargestDecodedStrip || rowsPerStrip == layout.Height ||
        static_cast<uint64_t>(TIFFStripSize64(reader->Handle())) != stripBytes)
      return reader;
    // Each worker's handle holds the compressed strip it decodes: no more workers than the budget has
    // room for, beside the bands.
    const uint64_t packedStrip = static_cast<uint64_t>(std::max<int64_t>(GetFileSize64(path), 0)) /
                                 std::max<uint32_t>(TIFFNumberOfStrips(reader->Handle()), 1);
    threads = std::min<unsigned>(
        threads, static_cast<unsigned>(std::max<uint64_t>(2, kDecodeAheadBudget / std::max<uint64_t>(packedStrip, 1))));
    if (threads < 2) return reader;
    std::vector<TiffHandle> handles = WorkerHandles(path, threads, layout);
    if (handles.empty()) return reader;
    const auto stripsPerBand = static_cast<uint32_t>(std::max<std::size_t>(1, kBandBytes / stripBytes));
    decoder = std::make_unique<StripBands>(std::move(handles), layout, rowsPerStrip, stripsPerBand);
  }
  return DecodedAhead(std::move(reader), std::move(decoder), threads, kDecodeAheadBudget);
}

// A reader for the shape the probe saw; null when the file no longer has it. Throws std::bad_alloc (or
// std::length_error) when its working buffers cannot be had.
std::unique_ptr<RowReader> CreateReader(TiffHandle tiff, const TFileInfo& info, const std::string& path,
                                        unsigned threads) {
  TIFF* t = tiff.get();
  TiffShape shape = Describe(t);
  if (shape.Source == RowSource::Unreadable || shape.Layout.Width != info.Width || shape.Layout.Height != info.Height ||
      shape.Bits != info.BitsPerChannel || shape.Samples != info.Channels ||
      shape.Layout.PixelBytes() != info.BytesPerPixel || !MemoryProblem(t, shape).empty())
    return nullptr;
  RowLayout& layout = shape.Layout;
  switch (shape.Source) {
    case RowSource::Scanlines: {
      if (static_cast<uint64_t>(TIFFScanlineSize64(t)) != layout.RowBytes()) return nullptr;
      auto reader = std::make_unique<ScanlineReader>(std::move(tiff), std::move(layout), path);
      return reader->Stored() ? std::move(reader) : DecodedOnWorkers(std::move(reader), path, threads);
    }
    case RowSource::PlaneScanlines: {
      auto reader = std::make_unique<PlaneReader>(std::move(tiff), std::move(layout), path);
      if (!reader->Ready()) return nullptr;
      return reader;
    }
    case RowSource::Tiles: {
      auto reader = std::make_unique<TileReader>(std::move(tiff), std::move(layout), shape.Samples);
      if (!reader->Consistent()) return nullptr;
      return DecodedOnWorkers(std::move(reader), path, threads);
    }
    case RowSource::Converted: {
      // libtiff 4.5's RGBA conversion rejects small uncompressed tiles of separate planes when it reads
      // without a mapping, so this path reads through one.
      TiffHandle mapped(TIFFFileName(t), "r");
      if (!mapped || !SameLayout(Describe(mapped.get()).Layout, layout)) return nullptr;
      auto reader = std::make_unique<ConvertedReader>(std::move(mapped), std::move(layout));
      if (!reader->Ready()) return nullptr;
      return reader;
    }
    case RowSource::Unreadable:
      break;
  }
  return nullptr;
}

void Forward(TiffHook hook, const char* module, const char* format, va_list args) {
  if (hook == nullptr) return;
  hook(module != nullptr ? module : "", Formatted(format, args));
}

void TiffWarningHandler(const char* module, const char* format, va_list args) {
  Forward(TiffWarningHook, module, format, args);
}

void TiffErrorHandler(const char* module, const char* format, va_list args) {
  Forward(TiffErrorHook, module, format, args);
}

// The resolution tags, which writers of the picture may carry over; none unless both are there and positive.
PixelDensity DensityOf(TIFF* tiff) {
  float x = 0, y = 0;
  uint16_t unit = RESUNIT_INCH;
  PixelDensity density;
  if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) != 1 || TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y) != 1 ||
      !(x > 0) || !(y > 0))
    return density;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
  density.X = x;
  density.Y = y;
  density.Unit = unit == RESUNIT_CENTIMETER ? ResolutionUnit::Centimetre
                 : unit == RESUNIT_NONE     ? ResolutionUnit::None
                                            : ResolutionUnit::Inch;
  return density;
}

}  // namespace

TiffHook TiffWarningHook = nullptr;
TiffHook TiffErrorHook = nullptr;

void InstallTiffHandlers() {
  TIFFSetWarningHandler(TiffWarningHandler);
  TIFFSetErrorHandler(TiffErrorHandler);
}

void ProbeTiffFile(TFileInfo& info, MessageSink& messages) {
  info.Valid = false;
  info.FileSize = GetFileSize64(info.FileName);
  info.Kind = skTiff;

  const TiffHandle tiff = OpenTiff(info.FileName);
  if (!tiff) {
    messages.ShowMessage(kTiffNotOpened);
    return;
  }
  const TiffShape shape = Describe(tiff.get());
  info.Width = shape.Layout.Width;
  info.Height = shape.Layout.Height;
  info.Orientation = shape.Layout.Orientation;
  info.Density = DensityOf(tiff.get());
  if (info.Width == 0 || info.Height == 0) {
    messages.ShowMessage(kZeroSize);
    return;
  }
  info.BitsPerChannel = static_cast<uint8_t>(shape.Bits);
  info.Channels = static_cast<uint8_t>(shape.Samples);
  const bool readable = shape.Source != RowSource::Unreadable;
  info.BytesPerPixel =
      static_cast<uint8_t>(readable ? shape.Layout.PixelBytes() : shape.Samples * ((shape.Bits + 7) / 8));
  const std::string name = FileNameOf(info.FileName);
  if (!shape.DepthProblem.empty()) messages.ShowMessage(name + " holds " + shape.DepthProblem + kSupportedDepths);
  const bool tooManySamples = shape.Samples > kMaxSamples;
  if (shape.TooFewRgbSamples || tooManySamples) {
    messages.ShowMessage(shape.TooFewRgbSamples ? kTiffChannelsError : kTooManyChannels);
    return;
  }
  if (!shape.DepthProblem.empty()) return;
  if (shape.Source == RowSource::Unreadable) {
    messages.ShowMessage(name + " holds " + shape.ColourProblem + kSupportedModels);
    return;
  }
  for (const std::string& problem : {MemoryProblem(tiff.get(), shape), CutShortProblem(tiff.get(), info)})
    if (!problem.empty()) {
      messages.ShowMessage(problem);
      return;
    }
  info.Valid = true;
}

std::unique_ptr<RowReader> OpenTiffReader(const TFileInfo& info, const std::string& path, MessageSink& messages,
                                          unsigned threads) {
  TiffHandle tiff = OpenTiff(path);
  if (!tiff) {
    messages.ShowMessage(kTiffNotReadable);
    return nullptr;
  }
  std::unique_ptr<RowReader> reader;
  try {
    reader = CreateReader(std::move(tiff), info, path, threads);
  } catch (const std::bad_alloc&) {
    messages.ShowMessage(kNoMemory);
    return nullptr;
  } catch (const std::length_error&) {  // chunk sizes beyond what a vector can hold
    messages.ShowMessage(kNoMemory);
    return nullptr;
  }
  // The file no longer has the shape the probe saw.
  if (!reader) messages.ShowMessage(kTiffNotReadable);
  return reader;
}

}  // namespace pyratile
