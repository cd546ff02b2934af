#include "source/TiffReader.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "source/Orientation.h"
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
  TiffHandle(const std::string& path, const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return;
    TIFFOpenOptionsSetWarningHandlerExtR(options, NoteWarning, warning_.get());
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
  return kinds[0] == EXTRASAMPLE_ASSOCALPHA ? AlphaKind::Associated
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
    for (PaletteEntry& entry : palette) entry = {uint16_t(entry.Red * 257), uint16_t(entry.Green * 257), uint16_t(entry.Blue * 257)};
  return palette;
}

std::vector<uint8_t> ReadIccProfile(TIFF* tiff) {
  uint32_t size = 0;
  const uint8_t* data = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &size, &data) != 1 || data == nullptr) return {};
  return std::vector<uint8_t>(data, data + size);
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
  const bool integerFormat = format == SAMPLEFORMAT_UINT || (layout.Model == ColourModel::Lab && format == SAMPLEFORMAT_INT);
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
    const uint16_t planes = static_cast<uint16_t>(ColourSamples(layout.Model) + (layout.Alpha != AlphaKind::None ? 1 : 0));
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

class TiffRows : public RowReader {
 public:
  TiffRows(TiffHandle tiff, RowLayout layout) : tiff_(std::move(tiff)), layout_(std::move(layout)) {}
  const RowLayout& Layout() const override { return layout_; }

 protected:
  TiffHandle tiff_;
  RowLayout layout_;
};

// Reads up to size bytes at offset, one call for the whole when the system allows; returns how many
// there were before the file ended or failed (errno tells which).
std::size_t ReadAt(int fd, uint8_t* out, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, out + done, size - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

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
      const uint64_t inStrip = std::min<uint64_t>((stripBytes - within) / rowBytes_, rowsPerStrip_ - row % rowsPerStrip_);
      rows += static_cast<uint32_t>(std::min<uint64_t>(inStrip, count - rows));
    }
    const std::size_t bytes = std::size_t{rows} * rowBytes_;
    if (rows == 0 || start > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) - bytes) return 0;
    rows = static_cast<uint32_t>(ReadAt(::fileno(file_.get()), out, bytes, static_cast<off_t>(start)) / rowBytes_);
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

  std::size_t ReadRow(uint32_t row, uint8_t* out) override {
    if (stored_.Ready()) return stored_.Read(tiff_.get(), row, 0, out) ? layout_.RowBytes() : 0;
    tiff_.ForgetWarnings();
    return TIFFReadScanline(tiff_.get(), out, row, 0) == 1 && !tiff_.Warned() ? layout_.RowBytes() : 0;
  }

  uint32_t ReadRows(uint32_t first, uint32_t count, uint8_t* out) override {
    return stored_.Ready() ? stored_.ReadRun(tiff_.get(), first, count, 0, out) : RowReader::ReadRows(first, count, out);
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

// Rows come from whole tiles: one row of them, one tile per plane and tile column, is decoded and
// interleaved at a time, so memory follows the tile size and never the image height.
class TileReader final : public TiffRows {
 public:
  TileReader(TiffHandle tiff, RowLayout layout, uint16_t fileSamples) : TiffRows(std::move(tiff), std::move(layout)) {
    TIFF* t = tiff_.get();
    const bool separate = Field16(t, TIFFTAG_PLANARCONFIG) == PLANARCONFIG_SEPARATE;
    planes_ = separate ? layout_.SamplesPerPixel : 1;
    unitBytes_ = separate ? SampleBytes(layout_.Sample) : fileSamples * SampleBytes(layout_.Sample);
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth_);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &bandHeight_);
    bandHeight_ = std::clamp<uint32_t>(bandHeight_, 1, layout_.Height);
    chunk_.resize(static_cast<std::size_t>(TIFFTileSize64(t)));
    band_.resize(layout_.RowBytes() * bandHeight_);
  }

  // Whether the tiles hold what this reader assumes, so that no copy can run past a buffer.
  bool Consistent() const {
    return tileWidth_ > 0 && chunk_.size() >= static_cast<std::size_t>(tileWidth_) * unitBytes_ * bandHeight_ &&
           TIFFTileRowSize64(tiff_.get()) == tileWidth_ * unitBytes_ &&
           (planes_ > 1 || unitBytes_ >= layout_.PixelBytes());
  }

  std::size_t ReadRow(uint32_t row, uint8_t* out) override {
    const uint32_t top = row - row % bandHeight_;
    if (top != bandTop_ && !LoadBand(top)) return 0;
    std::memcpy(out, band_.data() + (row - top) * layout_.RowBytes(), layout_.RowBytes());
    return layout_.RowBytes();
  }

 private:
  static constexpr uint32_t kNoBand = UINT32_MAX;

  bool LoadBand(uint32_t top) {
    bandTop_ = kNoBand;
    const uint32_t width = layout_.Width;
    if (top >= layout_.Height) return false;
    const uint32_t rows = std::min(bandHeight_, layout_.Height - top);
    const std::size_t pixelBytes = layout_.PixelBytes();
    // Of each stored unit (a pixel, or one sample of a plane), the bytes kept: extra samples beyond the
    // sixteenth are dropped.
    const std::size_t kept = planes_ > 1 ? unitBytes_ : pixelBytes;
    tiff_.ForgetWarnings();
    for (uint16_t plane = 0; plane < planes_; ++plane) {
      for (uint32_t left = 0; left < width; left += tileWidth_) {
        TIFF* t = tiff_.get();
        const tmsize_t read = TIFFReadEncodedTile(t, TIFFComputeTile(t, left, top, 0, plane), chunk_.data(),
                                                  static_cast<tmsize_t>(chunk_.size()));
        if (read < 0 || tiff_.Warned()) return false;
        const uint32_t columns = std::min(tileWidth_, width - left);
        for (uint32_t r = 0; r < rows; ++r) {
          const uint8_t* from = chunk_.data() + static_cast<std::size_t>(r) * tileWidth_ * unitBytes_;
          uint8_t* to = band_.data() + r * layout_.RowBytes() + left * pixelBytes + plane * unitBytes_;
          if (kept == unitBytes_ && kept == pixelBytes) {
            std::memcpy(to, from, columns * pixelBytes);
          } else {
            for (uint32_t c = 0; c < columns; ++c) std::memcpy(to + c * pixelBytes, from + c * unitBytes_, kept);
          }
        }
      }
    }
    bandTop_ = top;
    return true;
  }

  uint16_t planes_ = 1;
  std::size_t unitBytes_ = 0;  // bytes of one pixel within one plane, as stored
  uint32_t tileWidth_ = 0;
  uint32_t bandHeight_ = 0;
  uint32_t bandTop_ = kNoBand;
  std::vector<uint8_t> chunk_;
  std::vector<uint8_t> band_;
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

bool SameLayout(const RowLayout& a, const RowLayout& b) {
  return a.Width == b.Width && a.Height == b.Height && a.Sample == b.Sample && a.SamplesPerPixel == b.SamplesPerPixel &&
         a.Model == b.Model;
}

// A reader for the shape the probe saw; null when the file no longer has it. Throws std::bad_alloc (or
// std::length_error) when its working buffers cannot be had.
std::unique_ptr<RowReader> CreateReader(TiffHandle tiff, const TFileInfo& info, const std::string& path) {
  TIFF* t = tiff.get();
  TiffShape shape = Describe(t);
  if (shape.Source == RowSource::Unreadable || shape.Layout.Width != info.Width ||
      shape.Layout.Height != info.Height || shape.Bits != info.BitsPerChannel || shape.Samples != info.Channels ||
      shape.Layout.PixelBytes() != info.BytesPerPixel || !MemoryProblem(t, shape).empty())
    return nullptr;
  RowLayout& layout = shape.Layout;
  switch (shape.Source) {
    case RowSource::Scanlines:
      if (static_cast<uint64_t>(TIFFScanlineSize64(t)) != layout.RowBytes()) return nullptr;
      return std::make_unique<ScanlineReader>(std::move(tiff), std::move(layout), path);
    case RowSource::PlaneScanlines: {
      auto reader = std::make_unique<PlaneReader>(std::move(tiff), std::move(layout), path);
      if (!reader->Ready()) return nullptr;
      return reader;
    }
    case RowSource::Tiles: {
      auto reader = std::make_unique<TileReader>(std::move(tiff), std::move(layout), shape.Samples);
      if (!reader->Consistent()) return nullptr;
      return reader;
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
  if (const std::string problem = MemoryProblem(tiff.get(), shape); !problem.empty()) {
    messages.ShowMessage(problem);
    return;
  }
  info.Valid = true;
}

std::unique_ptr<RowReader> OpenTiffReader(const TFileInfo& info, const std::string& path, MessageSink& messages) {
  TiffHandle tiff = OpenTiff(path);
  if (!tiff) {
    messages.ShowMessage(kTiffNotReadable);
    return nullptr;
  }
  std::unique_ptr<RowReader> reader;
  try {
    reader = CreateReader(std::move(tiff), info, path);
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
