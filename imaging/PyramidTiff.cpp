#include "imaging/PyramidTiff.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include <lcms2.h>
#include <tiffio.h>
#include <unistd.h>

#include "files/AtomicFile.h"
#include "source/VelmarUtils.h"

namespace pyratile {

namespace {

// Room for the directories, their tags and the tile offsets and counts, per tile.
constexpr uint64_t kBytesPerTileEntry = 16;
constexpr uint64_t kDirectoryRoom = uint64_t{1} << 20;

std::vector<uint8_t> ReadWhole(const std::string& path) {
  FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file) throw ImagingError("Cannot read the tile " + ShownPath(path) + ": " + std::strerror(errno));
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (std::size_t read; (read = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;)
    bytes.insert(bytes.end(), chunk, chunk + read);
  if (std::ferror(file.get()))
    throw ImagingError("Cannot read the tile " + ShownPath(path) + ": " + std::strerror(errno));
  return bytes;
}

// One tile's JPEG stream as TIFF stores it: its tables, frame and scans, without the APP and COM
// segments (a JFIF header, a profile), which a TIFF's tags say once for all tiles.
struct TileStream {
  std::vector<uint8_t> Bytes;
  uint32_t Width = 0;
  uint32_t Height = 0;
  Chroma Sampling = Chroma::Subsampled420;
};

TileStream ParseTile(const std::vector<uint8_t>& jpeg, const std::string& path) {
  const auto broken = [&path]() {
    return ImagingError("The tile " + ShownPath(path) + " is not a sequential 8-bit JPEG file of three components");
  };
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) throw broken();
  TileStream tile;
  tile.Bytes = {0xFF, 0xD8};
  bool framed = false;
  for (std::size_t at = 2;;) {
    if (at + 4 > jpeg.size() || jpeg[at] != 0xFF) throw broken();
    const uint8_t marker = jpeg[at + 1];
    const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    if (length < 2 || at + 2 + length > jpeg.size()) throw broken();
    const uint8_t* segment = jpeg.data() + at;
    // Any other frame (progressive, lossless, arithmetic) is none that TIFF readers take.
    if ((marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)) throw broken();
    if (marker == 0xC0 || marker == 0xC1) {
      // Precision, height, width, the components and, for each, its id, sampling and table.
      if (length < 8 + 9 || segment[4] != 8 || segment[9] != 3) throw broken();
      tile.Height = uint32_t{segment[5]} << 8 | segment[6];
      tile.Width = uint32_t{segment[7]} << 8 | segment[8];
      const uint8_t luma = segment[11];
      if (luma == 0x22)
        tile.Sampling = Chroma::Subsampled420;
      else if (luma == 0x11)
        tile.Sampling = Chroma::Full444;
      else
        throw broken();
      if (segment[14] != 0x11 || segment[17] != 0x11) throw broken();
      framed = true;
    }
    const bool dropped = (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
    if (marker == 0xDA) {
      if (!framed) throw broken();
      // The scans and everything after them go in as they are.
      tile.Bytes.insert(tile.Bytes.end(), segment, jpeg.data() + jpeg.size());
      return tile;
    }
    if (!dropped) tile.Bytes.insert(tile.Bytes.end(), segment, segment + 2 + length);
    at += 2 + length;
  }
}

// The tile at path widened to size x size, its last column and row repeated, and written over it.
void PadTile(const std::string& path, uint16_t size, const PyramidTiffOptions& pyramid) {
  const RgbImage tile = LoadJpeg(path);
  if (tile.Empty()) throw ImagingError("The tile " + ShownPath(path) + " is not a JPEG file");
  RgbImage padded;
  RepeatEdgesInto(tile, size, size, padded);
  JpegEncoder().Save(padded, path, pyramid.Quality, pyramid.JpegChroma);
}

std::vector<uint8_t> SrgbProfile() {
  std::unique_ptr<void, decltype(&cmsCloseProfile)> profile(cmsCreate_sRGBProfile(), cmsCloseProfile);
  if (!profile) throw ImagingError("Cannot make the sRGB profile for the TIFF");
  // Version 2 is what every reader of an embedded profile knows.
  cmsSetProfileVersion(profile.get(), 2.1);
  cmsUInt32Number size = 0;
  std::vector<uint8_t> bytes;
  if (cmsSaveProfileToMem(profile.get(), nullptr, &size)) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) bytes.clear();
  }
  if (bytes.empty()) throw ImagingError("Cannot make the sRGB profile for the TIFF");
  return bytes;
}

// The TIFF being written with no name or under a hidden temporary one, and its first error from
// libtiff; it is named path by Finish, and else goes.
class TiffOutput {
 public:
  TiffOutput(const std::string& path, bool bigTiff) : path_(path) {
    fd_ = OpenUnnamedBeside(path);
    if (fd_ < 0) fd_ = CreateTemporaryBeside(path, temporary_);
    if (fd_ < 0) throw ImagingError("Cannot write " + ShownPath(path) + ": " + std::strerror(errno));
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options != nullptr) {
      TIFFOpenOptionsSetErrorHandlerExtR(options, NoteError, &error_);
      TIFFOpenOptionsSetWarningHandlerExtR(options, NoteError, &error_);
      tiff_ = TIFFFdOpenExt(fd_, path.c_str(), bigTiff ? "w8" : "w", options);
      TIFFOpenOptionsFree(options);
    }
    if (tiff_ == nullptr) {
      ::close(fd_);
      if (!temporary_.empty()) ::unlink(temporary_.c_str());
      throw Failure();
    }
  }
  ~TiffOutput() {
    if (tiff_ != nullptr) TIFFClose(tiff_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
  }
  TiffOutput(const TiffOutput&) = delete;
  TiffOutput& operator=(const TiffOutput&) = delete;

  TIFF* get() const { return tiff_; }
  // Throws where libtiff failed.
  void Check(bool done) const {
    if (!done || !error_.empty()) throw Failure();
  }
  void Finish() {
    // TIFFClose flushes and closes without a word: the last directory is written here, where it can fail.
    Check(TIFFFlush(tiff_) == 1);
    if (temporary_.empty()) {
      // A name for the unnamed file, then the rename over path that replaces any file there whole.
      const int placeholder = CreateTemporaryBeside(path_, temporary_);
      if (placeholder < 0) throw ImagingError("Cannot write " + ShownPath(path_) + ": " + std::strerror(errno));
      ::close(placeholder);
      ::unlink(temporary_.c_str());
      if (!LinkUnnamed(fd_, temporary_)) {
        const int error = errno;
        temporary_.clear();
        throw ImagingError("Cannot write " + ShownPath(path_) + ": " + std::strerror(error));
      }
    }
    TIFFClose(tiff_);
    tiff_ = nullptr;
    if (::rename(temporary_.c_str(), path_.c_str()) != 0)
      throw ImagingError("Cannot write " + ShownPath(path_) + ": " + std::strerror(errno));
    temporary_.clear();
  }

 private:
  static int NoteError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto& error = *static_cast<std::string*>(user);
    if (error.empty()) {
      char text[512];
      std::vsnprintf(text, sizeof text, format, args);
      error = (module != nullptr && *module != '\0' ? std::string(module) + ": " : std::string()) + text;
    }
    return 1;
  }
  ImagingError Failure() const {
    return ImagingError("Cannot write " + ShownPath(path_) + ": " + (error_.empty() ? std::strerror(errno) : error_));
  }

  std::string path_;
  std::string temporary_;  // empty while the file has no name
  std::string error_;
  int fd_ = -1;  // closed with tiff_
  TIFF* tiff_ = nullptr;
};

void SetLevelTags(const TiffOutput& out, uint16_t level, uint32_t width, uint32_t height,
                  const PyramidTiffOptions& pyramid, const std::vector<uint8_t>& profile) {
  TIFF* tiff = out.get();
  const uint16_t sampling = pyramid.JpegChroma == Chroma::Full444 ? 1 : 2;
  float referenceBlackWhite[6] = {0, 255, 128, 255, 128, 255};
  bool set = TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, level == 0 ? 0 : FILETYPE_REDUCEDIMAGE) &&
             TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height) &&
             TIFFSetField(tiff, TIFFTAG_TILEWIDTH, uint32_t{pyramid.TileSize}) &&
             TIFFSetField(tiff, TIFFTAG_TILELENGTH, uint32_t{pyramid.TileSize}) &&
             TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3) &&
             TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
             TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_JPEG) &&
             TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR) &&
             TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, sampling, sampling) &&
             TIFFSetField(tiff, TIFFTAG_REFERENCEBLACKWHITE, referenceBlackWhite) &&
             TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()), profile.data());
  if (set && pyramid.Density.X > 0 && pyramid.Density.Y > 0) {
    // A smaller level covers the same ground with fewer pixels (a rounded-up half a few more).
    set = TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(pyramid.Density.X * width / pyramid.Width)) &&
          TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(pyramid.Density.Y * height / pyramid.Height)) &&
          TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, static_cast<uint16_t>(pyramid.Density.Unit));
  }
  out.Check(set);
}

// A level's tile as it goes into the TIFF: whole-size, padded first where it is not. expected: the part
// of the level it covers.
TileStream StoredTile(const std::string& path, ImageSize expected, const PyramidTiffOptions& pyramid) {
  TileStream tile = ParseTile(ReadWhole(path), path);
  const bool whole = tile.Width == pyramid.TileSize && tile.Height == pyramid.TileSize;
  if (!whole && (tile.Width != expected.Width || tile.Height != expected.Height))
    throw ImagingError("The tile " + ShownPath(path) + " is " + std::to_string(tile.Width) + " x " +
                       std::to_string(tile.Height) + " pixels, not " + std::to_string(expected.Width) + " x " +
                       std::to_string(expected.Height));
  if (tile.Sampling != pyramid.JpegChroma)
    throw ImagingError("The tile " + ShownPath(path) + " has another chroma sampling than the TIFF's");
  if (!whole) {
    PadTile(path, pyramid.TileSize, pyramid);
    tile = ParseTile(ReadWhole(path), path);
  }
  return tile;
}

uint32_t TilesAcross(uint32_t length, uint16_t tile) { return (length + tile - 1) / tile; }

}  // namespace

std::vector<ImageSize> PyramidLevelSizes(const PyramidTiffOptions& pyramid) {
  std::vector<ImageSize> levels{{pyramid.Width, pyramid.Height}};
  for (uint16_t level = 1; level <= pyramid.Levels; ++level) {
    const ImageSize& above = levels.back();
    levels.push_back({above.Width / 2 + above.Width % 2, above.Height / 2 + above.Height % 2});
  }
  return levels;
}

bool NeedsBigTiff(uint64_t tileBytes, uint64_t tiles, uint64_t edgeTiles, uint16_t tileSize) {
  const uint64_t wholeTile = uint64_t{tileSize} * tileSize * 3;
  return tileBytes + edgeTiles * wholeTile + tiles * kBytesPerTileEntry + kDirectoryRoom > UINT32_MAX;
}

bool WritePyramidTiff(const std::string& path, const PyramidTiffOptions& pyramid, const PyramidTileFile& tileFile,
                      const std::function<bool()>& keepGoing) {
  const auto stopped = [&keepGoing] { return keepGoing && !keepGoing(); };
  const uint16_t size = pyramid.TileSize;
  if (size == 0 || size % 16 != 0 || pyramid.Width == 0 || pyramid.Height == 0)
    throw ImagingError("Cannot write " + ShownPath(path) + ": its tiles must be a multiple of 16 pixels");
  const std::vector<ImageSize> levels = PyramidLevelSizes(pyramid);
  uint64_t bytes = 0, tiles = 0, edgeTiles = 0;
  for (uint16_t level = 0; level < levels.size(); ++level) {
    const uint32_t columns = TilesAcross(levels[level].Width, size), rows = TilesAcross(levels[level].Height, size);
    for (uint32_t row = 0; row < rows; ++row)
      for (uint32_t column = 0; column < columns; ++column) {
        const std::string tile = tileFile(level, column, row);
        std::error_code error;
        const auto tileBytes = std::filesystem::file_size(tile, error);
        if (error) throw ImagingError("Cannot read the tile " + ShownPath(tile) + ": " + error.message());
        bytes += tileBytes;
      }
    tiles += uint64_t{columns} * rows;
    edgeTiles += columns + rows - 1;
  }

  const std::vector<uint8_t> profile = SrgbProfile();
  TiffOutput out(path, NeedsBigTiff(bytes, tiles, edgeTiles, size));
  for (uint16_t level = 0; level < levels.size(); ++level) {
    const ImageSize shape = levels[level];
    SetLevelTags(out, level, shape.Width, shape.Height, pyramid, profile);
    // Tiles go in the order TIFF numbers them, so that each directory's lie together and in order.
    for (uint32_t y = 0; y < shape.Height; y += size)
      for (uint32_t x = 0; x < shape.Width; x += size) {
        if (stopped()) return false;
        const std::string file = tileFile(level, x / size, y / size);
        const ImageSize covered{std::min<uint32_t>(size, shape.Width - x), std::min<uint32_t>(size, shape.Height - y)};
        TileStream tile = StoredTile(file, covered, pyramid);
        const uint32_t index = TIFFComputeTile(out.get(), x, y, 0, 0);
        out.Check(TIFFWriteRawTile(out.get(), index, tile.Bytes.data(), static_cast<tmsize_t>(tile.Bytes.size())) ==
                  static_cast<tmsize_t>(tile.Bytes.size()));
        std::remove(file.c_str());
      }
    out.Check(TIFFWriteDirectory(out.get()) == 1);
  }
  if (stopped()) return false;
  out.Finish();
  return true;
}

}  // namespace pyratile
