#include "source/TiffReader.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "source/VelmarUtils.h"

namespace pyratile {

namespace {

constexpr const char* kBitsError = "The image must be 8 or 16 bits";
constexpr const char* kTiffChannelsError = "The number of color channels must be 3 or 4";
constexpr const char* kZeroSize = "Height or Width = 0";
constexpr const char* kNoMemory = "Velmar.OpenInFile : No enough memory";
constexpr const char* kTiffNotOpened = "The file cannot be opened as a TIFF image";
constexpr const char* kTiffColourModel = "The colour model of this TIFF image is not supported: ";
constexpr const char* kTiffNotReadable = "Velmar.OpenInFile : The TIFF file cannot be read";

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Without a memory mapping, a file cut short while it is read gives a read error instead of SIGBUS.
TiffHandle OpenTiff(const std::string& path) { return TiffHandle(TIFFOpen(path.c_str(), "rm")); }

enum class RowSource {
  Scanlines,  // contiguous RGB strips: libtiff decodes row after row
  Bands,      // RGB in tiles or separate planes: one row of tiles or strips at a time
  Converted,  // any other colour model libtiff can turn into RGBA
  Unreadable,
};

uint16_t Field16(TIFF* tiff, uint32_t tag) {
  uint16_t value = 0;
  TIFFGetFieldDefaulted(tiff, tag, &value);
  return value;
}

RowSource Classify(TIFF* tiff, std::string* why) {
  uint16_t photometric = 0;
  const bool hasPhotometric = TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) == 1;
  if (hasPhotometric && photometric == PHOTOMETRIC_YCBCR && Field16(tiff, TIFFTAG_COMPRESSION) == COMPRESSION_JPEG) {
    // The JPEG codec then hands out RGB, upsampled, in place of the stored YCbCr.
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    photometric = PHOTOMETRIC_RGB;
  }
  const uint16_t bits = Field16(tiff, TIFFTAG_BITSPERSAMPLE);
  if (hasPhotometric && photometric == PHOTOMETRIC_RGB && Field16(tiff, TIFFTAG_SAMPLEFORMAT) == SAMPLEFORMAT_UINT &&
      (bits == 8 || bits == 16)) {
    const bool contiguous = Field16(tiff, TIFFTAG_PLANARCONFIG) == PLANARCONFIG_CONTIG;
    return contiguous && !TIFFIsTiled(tiff) ? RowSource::Scanlines : RowSource::Bands;
  }
  char message[1024] = {};
  if (TIFFRGBAImageOK(tiff, message)) return RowSource::Converted;
  if (why) *why = message;
  return RowSource::Unreadable;
}

// The layout of the rows a reader delivers and the file it reads, shared by the three ways of reading.
class TiffRows : public RowReader {
 public:
  TiffRows(TiffHandle tiff, RowLayout layout) : tiff_(std::move(tiff)), layout_(std::move(layout)) {}
  const RowLayout& Layout() const override { return layout_; }

 protected:
  TiffHandle tiff_;
  RowLayout layout_;
};

class ScanlineReader final : public TiffRows {
 public:
  using TiffRows::TiffRows;

  std::size_t ReadRow(uint32_t row, uint8_t* out) override {
    return TIFFReadScanline(tiff_.get(), out, row, 0) == 1 ? layout_.RowBytes() : 0;
  }
};

// Rows come from whole chunks (tiles or strips): one band of them, one chunk per plane and tile column, is
// decoded and interleaved at a time, so memory follows the chunk size and never the image height.
class BandReader final : public TiffRows {
 public:
  BandReader(TiffHandle tiff, RowLayout layout) : TiffRows(std::move(tiff), std::move(layout)) {
    TIFF* t = tiff_.get();
    planes_ = Field16(t, TIFFTAG_PLANARCONFIG) == PLANARCONFIG_SEPARATE ? layout_.SamplesPerPixel : 1;
    tiled_ = TIFFIsTiled(t) != 0;
    if (tiled_) {
      TIFFGetField(t, TIFFTAG_TILEWIDTH, &chunkWidth_);
      TIFFGetField(t, TIFFTAG_TILELENGTH, &bandHeight_);
    } else {
      chunkWidth_ = layout_.Width;
      TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &bandHeight_);
    }
    bandHeight_ = std::clamp<uint32_t>(bandHeight_, 1, layout_.Height);
    chunk_.resize(static_cast<std::size_t>(tiled_ ? TIFFTileSize64(t) : TIFFStripSize64(t)));
    band_.resize(layout_.RowBytes() * bandHeight_);
  }

  // Whether the chunks hold what this reader assumes, so that no copy can run past a buffer.
  bool Consistent() const {
    const std::size_t unit = UnitBytes();
    return chunkWidth_ > 0 && chunk_.size() >= static_cast<std::size_t>(chunkWidth_) * unit * bandHeight_ &&
           (tiled_ ? TIFFTileRowSize64(tiff_.get()) : TIFFScanlineSize64(tiff_.get())) == chunkWidth_ * unit;
  }

  std::size_t ReadRow(uint32_t row, uint8_t* out) override {
    const uint32_t top = row - row % bandHeight_;
    if (top != bandTop_ && !LoadBand(top)) return 0;
    std::memcpy(out, band_.data() + (row - top) * layout_.RowBytes(), layout_.RowBytes());
    return layout_.RowBytes();
  }

 private:
  static constexpr uint32_t kNoBand = UINT32_MAX;

  // The bytes of one pixel within one plane.
  std::size_t UnitBytes() const { return layout_.PixelBytes() / planes_; }

  bool LoadBand(uint32_t top) {
    bandTop_ = kNoBand;
    const uint32_t width = layout_.Width;
    if (top >= layout_.Height) return false;
    const uint32_t rows = std::min(bandHeight_, layout_.Height - top);
    const std::size_t unit = UnitBytes();
    const std::size_t pixelBytes = layout_.PixelBytes();
    for (int plane = 0; plane < planes_; ++plane) {
      for (uint32_t left = 0; left < width; left += chunkWidth_) {
        TIFF* t = tiff_.get();
        const auto size = static_cast<tmsize_t>(chunk_.size());
        const tmsize_t read =
            tiled_ ? TIFFReadEncodedTile(t, TIFFComputeTile(t, left, top, 0, plane), chunk_.data(), size)
                   : TIFFReadEncodedStrip(t, TIFFComputeStrip(t, top, plane), chunk_.data(), size);
        if (read < 0) return false;
        const uint32_t columns = std::min(chunkWidth_, width - left);
        for (uint32_t r = 0; r < rows; ++r) {
          const uint8_t* from = chunk_.data() + static_cast<std::size_t>(r) * chunkWidth_ * unit;
          uint8_t* to = band_.data() + r * layout_.RowBytes() + left * pixelBytes + plane * unit;
          if (planes_ == 1) {
            std::memcpy(to, from, columns * unit);
          } else {
            for (uint32_t c = 0; c < columns; ++c) std::memcpy(to + c * pixelBytes, from + c * unit, unit);
          }
        }
      }
    }
    bandTop_ = top;
    return true;
  }

  int planes_ = 1;
  bool tiled_ = false;
  uint32_t chunkWidth_ = 0;
  uint32_t bandHeight_ = 0;
  uint32_t bandTop_ = kNoBand;
  std::vector<uint8_t> chunk_;
  std::vector<uint8_t> band_;
};

// Colour models other than RGB go through libtiff's RGBA conversion, one strip or tile row at a time.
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
    image_.req_orientation = ORIENTATION_TOPLEFT;
  }

  ~ConvertedReader() override {
    if (begun_) TIFFRGBAImageEnd(&image_);
  }

  bool Ready() const { return begun_ && image_.width == layout_.Width && image_.height == layout_.Height; }

  std::size_t ReadRow(uint32_t row, uint8_t* out) override {
    const uint32_t top = row - row % bandHeight_;
    if (top != bandTop_ && !LoadBand(top)) return 0;
    const uint32_t* pixels = raster_.data() + static_cast<std::size_t>(row - top) * layout_.Width;
    const bool wide = layout_.Sample == SampleType::U16;
    for (uint32_t x = 0; x < layout_.Width; ++x) {
      const uint32_t pixel = pixels[x];
      const uint8_t samples[4] = {static_cast<uint8_t>(TIFFGetR(pixel)), static_cast<uint8_t>(TIFFGetG(pixel)),
                                  static_cast<uint8_t>(TIFFGetB(pixel)), static_cast<uint8_t>(TIFFGetA(pixel))};
      for (int s = 0; s < layout_.SamplesPerPixel; ++s) {
        *out++ = samples[s];
        if (wide) *out++ = samples[s];  // v * 257: both bytes are v in either byte order
      }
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
    if (TIFFRGBAImageGet(&image_, raster_.data(), layout_.Width, std::min(bandHeight_, layout_.Height - top)) != 1)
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

// Why the rows of this TIFF cannot be delivered as R, G, B(, A); empty when they can. Switches
// JPEG-compressed YCbCr to libtiff's RGB output, so call it on every handle that will be read.
std::string TiffColourProblem(TIFF* tiff) {
  std::string why;
  return Classify(tiff, &why) == RowSource::Unreadable ? why : std::string();
}

// A reader for the layout; null when the file no longer has that shape or its colour model cannot be
// read. Throws std::bad_alloc (or std::length_error) when its working buffers cannot be had.
std::unique_ptr<RowReader> CreateReader(TiffHandle tiff, RowLayout layout) {
  TIFF* t = tiff.get();
  uint32_t fileWidth = 0;
  uint32_t height = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &fileWidth);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
  const int channels = layout.SamplesPerPixel;
  const int bits = static_cast<int>(SampleBytes(layout.Sample)) * 8;
  const bool sameSamples = Field16(t, TIFFTAG_SAMPLESPERPIXEL) == channels && Field16(t, TIFFTAG_BITSPERSAMPLE) == bits;
  if (fileWidth != layout.Width || height != layout.Height || layout.Width == 0 || height == 0 ||
      (bits != 8 && bits != 16) || channels < 3 || channels > 4)
    return nullptr;
  switch (Classify(t, nullptr)) {
    case RowSource::Scanlines:
      if (!sameSamples || static_cast<uint64_t>(TIFFScanlineSize64(t)) != layout.RowBytes()) return nullptr;
      return std::make_unique<ScanlineReader>(std::move(tiff), std::move(layout));
    case RowSource::Bands: {
      if (!sameSamples) return nullptr;
      auto reader = std::make_unique<BandReader>(std::move(tiff), std::move(layout));
      if (!reader->Consistent()) return nullptr;
      return reader;
    }
    case RowSource::Converted: {
      // libtiff 4.5's RGBA conversion rejects small uncompressed tiles of separate planes when it reads
      // without a mapping, so this path reads through one.
      TiffHandle mapped(TIFFOpen(TIFFFileName(t), "r"));
      if (!mapped) return nullptr;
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
  va_list measuring;
  va_copy(measuring, args);
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  std::string message(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(message.data(), message.size() + 1, format, args);
  hook(module != nullptr ? module : "", message);
}

void TiffWarningHandler(const char* module, const char* format, va_list args) {
  Forward(TiffWarningHook, module, format, args);
}

void TiffErrorHandler(const char* module, const char* format, va_list args) {
  Forward(TiffErrorHook, module, format, args);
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
  uint32_t width = 0;
  uint32_t height = 0;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  info.Width = width;
  info.Height = height;
  if (width == 0 || height == 0) {
    messages.ShowMessage(kZeroSize);
    return;
  }
  uint16_t bits = 0;
  uint16_t samples = 0;
  TIFFGetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  info.BitsPerChannel = static_cast<uint8_t>(bits);
  const bool depthAccepted = info.BitsPerChannel == 8 || info.BitsPerChannel == 16;
  if (!depthAccepted) messages.ShowMessage(kBitsError);
  info.Channels = static_cast<uint8_t>(samples);
  const bool channelsAccepted = info.Channels == 3 || info.Channels == 4;
  if (!channelsAccepted) messages.ShowMessage(kTiffChannelsError);
  info.BytesPerPixel = static_cast<uint8_t>(info.BitsPerChannel == 16 ? info.Channels * 2 : info.Channels);
  if (!depthAccepted || !channelsAccepted) return;

  // Samples that are not R, G, B in that order would be tiled in wrong colours.
  if (const std::string problem = TiffColourProblem(tiff.get()); !problem.empty()) {
    messages.ShowMessage(kTiffColourModel + problem);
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
  RowLayout layout;
  layout.Width = info.Width;
  layout.Height = info.Height;
  layout.Sample = info.BitsPerChannel == 16 ? SampleType::U16 : SampleType::U8;
  layout.SamplesPerPixel = info.Channels;
  layout.Model = ColourModel::RGB;
  std::unique_ptr<RowReader> reader;
  try {
    reader = CreateReader(std::move(tiff), std::move(layout));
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
