/*
 * Decodes the pixels of a TIFF through libtiff into interleaved rows of 8-bit or 16-bit samples.
 * Create checks the file's shape, lets Classify choose the way to decode it and builds one of
 * three readers, which then owns the handle it reads from. One reader decodes straight into the
 * caller's row; the other two keep a decoded band of rows and load another when the requested row
 * lies outside it. Classify can also change the state of the handle, so the readers of stored RGB
 * depend on it having run on theirs first.
 */
#include "source/TiffRowReader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace pyratile {

// Without a memory mapping, a file cut short while it is read gives a read error instead of SIGBUS.
TiffHandle OpenTiff(const std::string& path) { return TiffHandle(TIFFOpen(path.c_str(), "rm")); }

namespace {

enum class RowSource {
  Scanlines,  // contiguous RGB strips: libtiff decodes row after row
  Bands,      // RGB in tiles or separate planes: one row of tiles or strips at a time
  Converted,  // any other colour model libtiff can turn into RGBA
  Unreadable,
};

// Falls back on libtiff's default when the tag is absent; a tag with no default leaves 0.
uint16_t Field16(TIFF* tiff, uint32_t tag) {
  uint16_t value = 0;
  TIFFGetFieldDefaulted(tiff, tag, &value);
  return value;
}

// The order matters: the JPEG switch comes first, so that JPEG-compressed YCbCr then passes the
// RGB test. The reason goes to why only for Unreadable, and why may be null.
RowSource Classify(TIFF* tiff, std::string* why) {
  uint16_t photometric = 0;
  // Presence is kept apart from the value, because 0 is itself a valid photometric value (white is
  // zero).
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
    // Contiguous strips already hold whole rows in the wanted sample order; tiles and separate
    // planes must be regrouped first.
    return contiguous && !TIFFIsTiled(tiff) ? RowSource::Scanlines : RowSource::Bands;
  }
  // libtiff expects room for 1024 characters here. RGB files get this far too when their samples
  // are not 8-bit or 16-bit unsigned integers.
  char message[1024] = {};
  if (TIFFRGBAImageOK(tiff, message)) return RowSource::Converted;
  if (why) *why = message;
  return RowSource::Unreadable;
}

// libtiff returns 16-bit samples in the machine's own byte order, so only a big-endian host has to
// swap them to give little-endian rows.
void ToLittleEndian16(uint8_t* row, std::size_t bytes) {
  if constexpr (std::endian::native == std::endian::big) {
    TIFFSwabArrayOfShort(reinterpret_cast<uint16_t*>(row), static_cast<tmsize_t>(bytes / 2));
  }
}

// Needs no buffer of its own: out must hold rowBytes_ bytes, which Create has compared with
// libtiff's scanline size. Going back to an earlier row of a compressed strip makes libtiff decode
// that strip again from its start.
class ScanlineReader final : public TiffRowReader {
 public:
  ScanlineReader(TiffHandle tiff, std::size_t rowBytes, int bits)
      : tiff_(std::move(tiff)), rowBytes_(rowBytes), bits_(bits) {}

  bool ReadRow(uint32_t row, uint8_t* out) override {
    if (TIFFReadScanline(tiff_.get(), out, row, 0) != 1) return false;
    if (bits_ == 16) ToLittleEndian16(out, rowBytes_);
    return true;
  }

 private:
  TiffHandle tiff_;
  std::size_t rowBytes_;
  int bits_;
};

// Rows come from whole chunks (tiles or strips): one band of them, one chunk per plane and tile column, is
// decoded and interleaved at a time, so memory follows the chunk size and never the image height.
class BandReader final : public TiffRowReader {
 public:
  BandReader(TiffHandle tiff, uint32_t width, uint32_t height, int channels, int bits)
      : tiff_(std::move(tiff)), width_(width), height_(height), sampleBytes_(bits / 8), channels_(channels) {
    TIFF* t = tiff_.get();
    // With separate planes a chunk carries one sample per pixel, so a band needs one pass per
    // channel; contiguous data needs a single pass.
    planes_ = Field16(t, TIFFTAG_PLANARCONFIG) == PLANARCONFIG_SEPARATE ? channels : 1;
    tiled_ = TIFFIsTiled(t) != 0;
    if (tiled_) {
      TIFFGetField(t, TIFFTAG_TILEWIDTH, &chunkWidth_);
      TIFFGetField(t, TIFFTAG_TILELENGTH, &bandHeight_);
    } else {
      chunkWidth_ = width;
      TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &bandHeight_);
    }
    // An absent ROWSPERSTRIP defaults to the largest 32-bit value, meaning one strip for the whole
    // image; the cap keeps the band no taller than the image. The lower bound of 1 keeps the
    // modulo in ReadRow from dividing by zero.
    bandHeight_ = std::clamp<uint32_t>(bandHeight_, 1, height);
    chunk_.resize(static_cast<std::size_t>(tiled_ ? TIFFTileSize64(t) : TIFFStripSize64(t)));
    band_.resize(RowBytes() * bandHeight_);
  }

  // Whether the chunks hold what this reader assumes, so that no copy can run past a buffer.
  bool Consistent() const {
    const std::size_t unit = UnitBytes();
    // LoadBand steps through a chunk in rows of chunkWidth_ * unit bytes, so libtiff's row size
    // must be exactly that. A 256-pixel-wide tile of 16-bit RGB has 1536-byte rows when contiguous
    // and 512-byte rows when the planes are separate.
    return chunkWidth_ > 0 && chunk_.size() >= static_cast<std::size_t>(chunkWidth_) * unit * bandHeight_ &&
           (tiled_ ? TIFFTileRowSize64(tiff_.get()) : TIFFScanlineSize64(tiff_.get())) == chunkWidth_ * unit;
  }

  bool ReadRow(uint32_t row, uint8_t* out) override {
    // With bands of 64 rows, row 130 gives top 128 and is the third row of that band.
    const uint32_t top = row - row % bandHeight_;
    if (top != bandTop_ && !LoadBand(top)) return false;
    std::memcpy(out, band_.data() + (row - top) * RowBytes(), RowBytes());
    // Swapped in the caller's copy, so band_ keeps native order and a row read twice is not
    // swapped twice.
    if (sampleBytes_ == 2) ToLittleEndian16(out, RowBytes());
    return true;
  }

 private:
  // Marks an empty buffer; a loaded band starts below height_, so it cannot have this value.
  static constexpr uint32_t kNoBand = UINT32_MAX;

  std::size_t PixelBytes() const { return static_cast<std::size_t>(channels_) * sampleBytes_; }
  std::size_t RowBytes() const { return width_ * PixelBytes(); }
  // The bytes of one pixel within one plane.
  std::size_t UnitBytes() const { return PixelBytes() / planes_; }

  bool LoadBand(uint32_t top) {
    // Forgotten before decoding starts, so a failure half-way cannot leave a partly overwritten
    // band that passes for the earlier one.
    bandTop_ = kNoBand;
    if (top >= height_) return false;
    // The last band can be short: 100 rows in bands of 64 leave 36 for the second.
    const uint32_t rows = std::min(bandHeight_, height_ - top);
    const std::size_t unit = UnitBytes();
    for (int plane = 0; plane < planes_; ++plane) {
      // For strips chunkWidth_ is the image width, so this loop runs once.
      for (uint32_t left = 0; left < width_; left += chunkWidth_) {
        TIFF* t = tiff_.get();
        const auto size = static_cast<tmsize_t>(chunk_.size());
        const tmsize_t read =
            tiled_ ? TIFFReadEncodedTile(t, TIFFComputeTile(t, left, top, 0, plane), chunk_.data(), size)
                   : TIFFReadEncodedStrip(t, TIFFComputeStrip(t, top, plane), chunk_.data(), size);
        if (read < 0) return false;
        // Tiles on the right edge are padded to full width. An image 1000 pixels wide with
        // 256-pixel tiles takes 232 columns from the tile at 768.
        const uint32_t columns = std::min(chunkWidth_, width_ - left);
        for (uint32_t r = 0; r < rows; ++r) {
          const uint8_t* from = chunk_.data() + static_cast<std::size_t>(r) * chunkWidth_ * unit;
          // The last term selects the sample within the pixel: in 16-bit RGB, plane 2 starts at
          // byte 4. For contiguous data it is 0.
          uint8_t* to = band_.data() + r * RowBytes() + left * PixelBytes() + plane * unit;
          if (planes_ == 1) {
            std::memcpy(to, from, columns * unit);
          } else {
            for (uint32_t c = 0; c < columns; ++c) std::memcpy(to + c * PixelBytes(), from + c * unit, unit);
          }
        }
      }
    }
    bandTop_ = top;
    return true;
  }

  TiffHandle tiff_;
  uint32_t width_;
  uint32_t height_;
  int sampleBytes_;
  int channels_;
  int planes_ = 1;
  bool tiled_ = false;
  uint32_t chunkWidth_ = 0;
  uint32_t bandHeight_ = 0;
  uint32_t bandTop_ = kNoBand;
  std::vector<uint8_t> chunk_;
  std::vector<uint8_t> band_;
};

// Colour models other than RGB go through libtiff's RGBA conversion, one strip or tile row at a time.
class ConvertedReader final : public TiffRowReader {
 public:
  ConvertedReader(TiffHandle tiff, uint32_t width, uint32_t height, int channels, int bits)
      : tiff_(std::move(tiff)), width_(width), height_(height), channels_(channels), bits_(bits) {
    TIFF* t = tiff_.get();
    if (TIFFIsTiled(t)) {
      TIFFGetField(t, TIFFTAG_TILELENGTH, &bandHeight_);
    } else {
      TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &bandHeight_);
    }
    bandHeight_ = std::clamp<uint32_t>(bandHeight_, 1, height);
    raster_.resize(static_cast<std::size_t>(width) * bandHeight_);
    char message[1024] = {};
    begun_ = TIFFRGBAImageBegin(&image_, t, 0, message) == 1;
    // Must follow TIFFRGBAImageBegin, which sets a bottom-left origin; with that, the rows of each
    // band would come out upside down.
    image_.req_orientation = ORIENTATION_TOPLEFT;
  }

  // Runs before the members are destroyed, so image_ is released while the handle it refers to is
  // still open.
  ~ConvertedReader() override {
    if (begun_) TIFFRGBAImageEnd(&image_);
  }

  // The file was opened a second time for this reader, so its size is compared again with the one
  // Create read.
  bool Ready() const { return begun_ && image_.width == width_ && image_.height == height_; }

  bool ReadRow(uint32_t row, uint8_t* out) override {
    const uint32_t top = row - row % bandHeight_;
    if (top != bandTop_ && !LoadBand(top)) return false;
    const uint32_t* pixels = raster_.data() + static_cast<std::size_t>(row - top) * width_;
    for (uint32_t x = 0; x < width_; ++x) {
      const uint32_t pixel = pixels[x];
      const uint8_t samples[4] = {static_cast<uint8_t>(TIFFGetR(pixel)), static_cast<uint8_t>(TIFFGetG(pixel)),
                                  static_cast<uint8_t>(TIFFGetB(pixel)), static_cast<uint8_t>(TIFFGetA(pixel))};
      // Three channels leave out the alpha sample.
      for (int s = 0; s < channels_; ++s) {
        if (bits_ == 16) {
          *out++ = samples[s];  // v * 257 in little-endian order: both bytes are v
          *out++ = samples[s];
        } else {
          *out++ = samples[s];
        }
      }
    }
    return true;
  }

 private:
  static constexpr uint32_t kNoBand = UINT32_MAX;

  bool LoadBand(uint32_t top) {
    bandTop_ = kNoBand;
    if (top >= height_) return false;
    // top is a multiple of bandHeight_, so each load starts on a strip or tile boundary and does
    // not decode the same chunk for two bands.
    image_.row_offset = static_cast<int>(top);
    image_.col_offset = 0;
    if (TIFFRGBAImageGet(&image_, raster_.data(), width_, std::min(bandHeight_, height_ - top)) != 1) return false;
    bandTop_ = top;
    return true;
  }

  TiffHandle tiff_;
  uint32_t width_;
  uint32_t height_;
  int channels_;
  int bits_;
  uint32_t bandHeight_ = 0;
  uint32_t bandTop_ = kNoBand;
  std::vector<uint32_t> raster_;
  TIFFRGBAImage image_{};
  bool begun_ = false;
};

}  // namespace

std::string TiffColourProblem(TIFF* tiff) {
  std::string why;
  return Classify(tiff, &why) == RowSource::Unreadable ? why : std::string();
}

// Takes over the handle: a null result closes the file.
std::unique_ptr<TiffRowReader> TiffRowReader::Create(TiffHandle tiff, uint32_t width, int channels, int bits) {
  TIFF* t = tiff.get();
  uint32_t fileWidth = 0;
  uint32_t height = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &fileWidth);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
  // Matters only where stored samples are delivered as they are. The conversion produces its own
  // four 8-bit samples, so a palette file with one sample per pixel can still give three channels.
  const bool sameSamples = Field16(t, TIFFTAG_SAMPLESPERPIXEL) == channels && Field16(t, TIFFTAG_BITSPERSAMPLE) == bits;
  if (fileWidth != width || width == 0 || height == 0 || (bits != 8 && bits != 16) || channels < 3 || channels > 4)
    return nullptr;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * channels * (bits / 8);
  switch (Classify(t, nullptr)) {
    case RowSource::Scanlines:
      // TIFFReadScanline gets no buffer length and writes a whole scanline, so any other size
      // would overrun the row or leave part of it unfilled.
      if (!sameSamples || static_cast<uint64_t>(TIFFScanlineSize64(t)) != rowBytes) return nullptr;
      return std::make_unique<ScanlineReader>(std::move(tiff), rowBytes, bits);
    case RowSource::Bands: {
      if (!sameSamples) return nullptr;
      auto reader = std::make_unique<BandReader>(std::move(tiff), width, height, channels, bits);
      if (!reader->Consistent()) return nullptr;
      return reader;
    }
    case RowSource::Converted: {
      // libtiff 4.5's RGBA conversion rejects small uncompressed tiles of separate planes when it reads
      // without a mapping, so this path reads through one.
      TiffHandle mapped(TIFFOpen(TIFFFileName(t), "r"));
      if (!mapped) return nullptr;
      auto reader = std::make_unique<ConvertedReader>(std::move(mapped), width, height, channels, bits);
      if (!reader->Ready()) return nullptr;
      return reader;
    }
    case RowSource::Unreadable:
      break;
  }
  return nullptr;
}

}  // namespace pyratile
