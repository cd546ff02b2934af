/*
 * Gathers the finished JPEG tiles of an image pyramid in a scratch file, then assembles them into
 * a tiled TIFF with one directory per level. PyramidTileSpool::Put checks, strips and if need be
 * pads a tile, appends it and records where it lies; several threads may do so at once.
 * WritePyramidTiff comes after the last Put: it checks every record first, then has libtiff lay
 * out the file while TiffOutput swaps each tile's real bytes in from the spool. It returns the
 * open file, or an empty UniqueFd when keepGoing ended the run.
 */
#include "imaging/PyramidTiff.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

#include <lcms2.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include "files/AtomicFile.h"
#include "files/PositionedIo.h"
#include "source/VelmarUtils.h"

namespace pyratile {

namespace {

// Room for the directories, their tags and the tile offsets and counts, per tile.
constexpr uint64_t kBytesPerTileEntry = 16;
// Added once for the whole file, not per level.
constexpr uint64_t kDirectoryRoom = uint64_t{1} << 20;

// One tile's JPEG stream as TIFF stores it: its tables, frame and scans, without the APP and COM
// segments (a JFIF header, a profile), which a TIFF's tags say once for all tiles.
struct TileStream {
  std::vector<uint8_t> Bytes;
  // The size in the frame header, which for an edge tile may be less than the TIFF's tile size.
  uint32_t Width = 0;
  uint32_t Height = 0;
  Chroma Sampling = Chroma::Subsampled420;
};

// Walks the segments after the start marker. Each is 0xFF, a marker byte and a two-byte big-endian
// length that counts itself but not the marker, so the next one lies 2 + length further on.
TileStream ParseTile(std::span<const uint8_t> jpeg, const std::string& path) {
  const auto broken = [&path]() {
    return ImagingError("The tile " + ShownPath(path) + " is not a sequential 8-bit JPEG file of three components");
  };
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) throw broken();
  TileStream tile;
  tile.Bytes = {0xFF, 0xD8};
  bool framed = false;
  for (std::size_t at = 2;;) {
    // Marker and length must both lie inside the data before they are read; the length is then
    // held against what is left.
    if (at + 4 > jpeg.size() || jpeg[at] != 0xFF) throw broken();
    const uint8_t marker = jpeg[at + 1];
    const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    if (length < 2 || at + 2 + length > jpeg.size()) throw broken();
    const uint8_t* segment = jpeg.data() + at;
    // Any other frame (progressive, lossless, arithmetic) is none that TIFF readers take.
    if ((marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)) throw broken();
    // 0xC0 is a baseline frame and 0xC1 an extended sequential one.
    if (marker == 0xC0 || marker == 0xC1) {
      // Precision, height, width, the components and, for each, its id, sampling and table.
      if (length < 8 + 9 || segment[4] != 8 || segment[9] != 3) throw broken();
      tile.Height = uint32_t{segment[5]} << 8 | segment[6];
      tile.Width = uint32_t{segment[7]} << 8 | segment[8];
      // Components start at offset 10 with id, sampling and table, so the samplings lie at 11, 14
      // and 17. The high four bits count across and the low four down: 0x22 is 2 x 2.
      const uint8_t luma = segment[11];
      if (luma == 0x22)
        tile.Sampling = Chroma::Subsampled420;
      else if (luma == 0x11)
        tile.Sampling = Chroma::Full444;
      else
        throw broken();
      // Both chroma components must be 1 x 1, or the luma value alone would not give the ratio.
      if (segment[14] != 0x11 || segment[17] != 0x11) throw broken();
      framed = true;
    }
    // 0xE0 to 0xEF are the APP segments, 0xFE is a comment.
    const bool dropped = (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
    // Coded data follows the scan header without a length, so the walk has to end here. A scan
    // before any frame is refused, as the size would be unknown.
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

// The tile widened to size x size, its last column and row repeated, as a JPEG file.
std::vector<uint8_t> PadTile(std::span<const uint8_t> jpeg, const std::string& name,
                             const PyramidTiffOptions& pyramid) {
  // The pixels are decoded and compressed a second time, at the pyramid's quality and sampling;
  // Put does this just for tiles smaller than the TIFF's.
  JpegDecoder decoder;
  const ImageSize shape = decoder.Open(jpeg, name);
  if (shape.Width == 0 || shape.Height == 0) throw ImagingError("The tile " + ShownPath(name) + " is not a JPEG file");
  RgbImage tile{shape.Width, shape.Height, std::vector<uint8_t>(std::size_t{shape.Width} * shape.Height * 3)};
  decoder.DecodeInto(tile, 0, 0);
  RgbImage padded;
  RepeatEdgesInto(tile, pyramid.TileSize, pyramid.TileSize, padded);
  JpegEncoder encoder;
  encoder.Encode(padded, name, pyramid.Quality, pyramid.JpegChroma);
  const std::span<const uint8_t> saved = encoder.Saved();
  return {saved.begin(), saved.end()};
}

std::vector<uint8_t> SrgbProfile() {
  std::unique_ptr<void, decltype(&cmsCloseProfile)> profile(cmsCreate_sRGBProfile(), cmsCloseProfile);
  if (!profile) throw ImagingError("Cannot make the sRGB profile for the TIFF");
  // Version 2 is what every reader of an embedded profile knows.
  cmsSetProfileVersion(profile.get(), 2.1);
  // The first call, without a buffer, gives the size; the second fills the buffer. A failure of
  // either leaves bytes empty for the check below.
  cmsUInt32Number size = 0;
  std::vector<uint8_t> bytes;
  if (cmsSaveProfileToMem(profile.get(), nullptr, &size)) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) bytes.clear();
  }
  if (bytes.empty()) throw ImagingError("Cannot make the sRGB profile for the TIFF");
  return bytes;
}

// The TIFF being written into a file without a name, and its first error from libtiff. libtiff lays
// out the file; a tile's stream, which it is handed as a stand-in buffer, comes from the spool.
class TiffOutput {
 public:
  // libtiff calls back into this object while it opens the file, so fd_ must be open before that.
  // It also keeps the this pointer, so the object must not move.
  TiffOutput(const std::string& path, const std::string& scratchPath, bool bigTiff, int spool)
      : path_(path), spool_(spool) {
    fd_ = UniqueFd(OpenScratchBeside(scratchPath));
    if (!fd_.IsOpen()) throw ImagingError("Cannot write " + ShownPath(path) + ": " + std::strerror(errno));
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options != nullptr) {
      TIFFOpenOptionsSetErrorHandlerExtR(options, NoteError, &error_);
      // Warnings land in the same text as errors, so a warning too makes the next Check throw.
      TIFFOpenOptionsSetWarningHandlerExtR(options, NoteError, &error_);
      // "w8" asks for BigTIFF, whose offsets have 64 bits; the choice cannot be changed once the
      // file is begun.
      tiff_ = TIFFClientOpenExt(path.c_str(), bigTiff ? "w8" : "w", this, Read, Write, Seek, Close, Size, Map, Unmap,
                                options);
      TIFFOpenOptionsFree(options);
    }
    if (tiff_ == nullptr) throw Failure();
  }
  // When an exception or a stop abandons the file, TIFFClose may still write through the
  // callbacks; fd_ is still open then, as members are destroyed after this body.
  ~TiffOutput() {
    if (tiff_ != nullptr) TIFFClose(tiff_);
  }
  TiffOutput(const TiffOutput&) = delete;
  TiffOutput& operator=(const TiffOutput&) = delete;

  TIFF* get() const { return tiff_; }
  // Throws where libtiff failed.
  void Check(bool done) const {
    // A noted message counts as failure even where the libtiff call itself reported success.
    if (!done || !error_.empty()) throw Failure();
  }
  // The tile's stream from the spool as the tile index's.
  void WriteTile(uint32_t index, const PyramidTileSpool::Tile& tile) {
    // libtiff needs a buffer of the right length to work out offsets and counts; its contents do
    // not reach the file.
    if (standIn_.size() < tile.Bytes) standIn_.resize(tile.Bytes);
    pending_ = tile;
    const tmsize_t written = TIFFWriteRawTile(tiff_, index, standIn_.data(), static_cast<tmsize_t>(tile.Bytes));
    // Cleared here as well, in case libtiff failed before it came to write the tile.
    pending_.reset();
    Check(written == static_cast<tmsize_t>(tile.Bytes));
  }
  UniqueFd Finish() {
    // TIFFClose flushes and closes without a word: the last directory is written here, where it can fail.
    Check(TIFFFlush(tiff_) == 1);
    TIFFClose(tiff_);
    // Keeps the destructor from closing the handle a second time.
    tiff_ = nullptr;
    return std::move(fd_);
  }

 private:
  static TiffOutput& Of(thandle_t handle) { return *static_cast<TiffOutput*>(handle); }
  static tmsize_t Read(thandle_t handle, void* bytes, tmsize_t size) {
    return ::read(Of(handle).fd_.Get(), bytes, size);
  }
  static tmsize_t Write(thandle_t handle, void* bytes, tmsize_t size) {
    TiffOutput& out = Of(handle);
    // The tile's write is known by its length. Clearing pending_ after it lets later writes, such
    // as a directory's, go out from their own buffer.
    if (out.pending_ && size == static_cast<tmsize_t>(out.pending_->Bytes)) {
      const bool copied = CopyBytes(out.spool_, out.pending_->Offset, out.fd_.Get(), out.pending_->Bytes);
      out.pending_.reset();
      if (!copied) out.NoteSystemError();
      return copied ? size : -1;
    }
    const auto* from = static_cast<const uint8_t*>(bytes);
    // A write may take fewer bytes than offered, so the loop goes on from where it stopped.
    for (tmsize_t done = 0; done < size;) {
      const ssize_t written = ::write(out.fd_.Get(), from + done, static_cast<std::size_t>(size - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        // A write of zero bytes sets no errno, so one is supplied for the message.
        if (written == 0) errno = ENOSPC;
        out.NoteSystemError();
        return -1;
      }
      done += written;
    }
    return size;
  }
  static toff_t Seek(thandle_t handle, toff_t offset, int whence) {
    return static_cast<toff_t>(::lseek(Of(handle).fd_.Get(), static_cast<off_t>(offset), whence));
  }
  // The file outlives libtiff's hold on it: Finish hands it on.
  static int Close(thandle_t) { return 0; }
  static toff_t Size(thandle_t handle) {
    struct stat status {};
    return ::fstat(Of(handle).fd_.Get(), &status) == 0 ? static_cast<toff_t>(status.st_size) : 0;
  }
  // Refuses memory mapping, so libtiff goes through Read.
  static int Map(thandle_t, void**, toff_t*) { return 0; }
  static void Unmap(thandle_t, void*, toff_t) {}

  static int NoteError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto& error = *static_cast<std::string*>(user);
    // Keeps the first message, cut to 511 characters if longer; later ones are often just
    // consequences of it.
    if (error.empty()) {
      char text[512];
      std::vsnprintf(text, sizeof text, format, args);
      error = (module != nullptr && *module != '\0' ? std::string(module) + ": " : std::string()) + text;
    }
    // Non-zero tells libtiff that the message is dealt with, so its global handlers stay quiet.
    return 1;
  }
  // libtiff tells a failed write by the scanline, not by the system's reason, which is the one to show.
  void NoteSystemError() {
    if (systemError_ == 0) systemError_ = errno;
  }
  // Prefers the system's reason, then libtiff's message, and falls back on errno when neither was
  // noted.
  ImagingError Failure() const {
    return ImagingError("Cannot write " + ShownPath(path_) + ": " +
                        (systemError_ != 0 ? std::strerror(systemError_)
                         : error_.empty()  ? std::strerror(errno)
                                           : error_));
  }

  std::string path_;
  std::string error_;
  int systemError_ = 0;  // of the first write that failed
  UniqueFd fd_;
  int spool_;
  std::optional<PyramidTileSpool::Tile> pending_;  // the tile whose stream the next write is
  std::vector<uint8_t> standIn_;                   // zeros, as long as the longest tile
  TIFF* tiff_ = nullptr;
};

void SetLevelTags(const TiffOutput& out, uint16_t level, uint32_t width, uint32_t height,
                  const PyramidTiffOptions& pyramid, const std::vector<uint8_t>& profile) {
  TIFF* tiff = out.get();
  const uint16_t sampling = pyramid.JpegChroma == Chroma::Full444 ? 1 : 2;
  // Pairs of black and white for Y, Cb and Cr: luma spans 0 to 255 and chroma is centred on 128,
  // the full range that JPEG uses.
  float referenceBlackWhite[6] = {0, 255, 128, 255, 128, 255};
  // The chain ends at the first tag refused, and Check then throws. Values pass through a variable
  // argument list, so their types must be the ones libtiff reads for each tag.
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
  // Without a density the resolution tags are left out. At 300 per unit and 5000 pixels across, a
  // level 2500 wide gets 150.
  if (set && pyramid.Density.X > 0 && pyramid.Density.Y > 0) {
    // A smaller level covers the same ground with fewer pixels (a rounded-up half a few more).
    set = TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(pyramid.Density.X * width / pyramid.Width)) &&
          TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(pyramid.Density.Y * height / pyramid.Height)) &&
          TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, static_cast<uint16_t>(pyramid.Density.Unit));
  }
  out.Check(set);
}

// A level's tile as it goes into the TIFF: put, and whole-size or as large as the part of the level
// it covers (then padded when put).
PyramidTileSpool::Tile StoredTile(const PyramidTileSpool::Tile& tile, const std::string& path, uint16_t level,
                                  uint32_t column, uint32_t row, ImageSize expected, uint16_t size) {
  const std::string named = "(level " + std::to_string(level) + ", column " + std::to_string(column) + ", row " +
                            std::to_string(row) + ") of " + ShownPath(path);
  // A tile that was put holds at least its start marker, so zero bytes marks a record that was not
  // filled.
  if (tile.Bytes == 0) throw ImagingError("The tile " + named + " was never made");
  const bool whole = tile.Width == size && tile.Height == size;
  // With tiles of 256, a level 1000 wide has a last column of 232: a tile there may be 232 or 256
  // wide, and any other width is refused.
  if (!whole && (tile.Width != expected.Width || tile.Height != expected.Height))
    throw ImagingError("The tile " + named + " is " + std::to_string(tile.Width) + " x " + std::to_string(tile.Height) +
                       " pixels, not " + std::to_string(expected.Width) + " x " + std::to_string(expected.Height));
  return tile;
}

// Rounds up: a length of 1000 in tiles of 256 gives 1255 / 256 = 4.
uint32_t TilesAcross(uint32_t length, uint16_t tile) { return (length + tile - 1) / tile; }

}  // namespace

// Levels counts the halvings, so the result has one entry more, full size first. Odd sides round
// up: 5, 3, 2, 1.
std::vector<ImageSize> PyramidLevelSizes(const PyramidTiffOptions& pyramid) {
  std::vector<ImageSize> levels{{pyramid.Width, pyramid.Height}};
  for (uint16_t level = 1; level <= pyramid.Levels; ++level) {
    const ImageSize& above = levels.back();
    levels.push_back({above.Width / 2 + above.Width % 2, above.Height / 2 + above.Height % 2});
  }
  return levels;
}

// Classic TIFF has 32-bit offsets, so this estimate must not come out too low. Edge tiles may grow
// when padded and are allowed their uncompressed size on top, 196608 bytes each for tiles of 256.
bool NeedsBigTiff(uint64_t tileBytes, uint64_t tiles, uint64_t edgeTiles, uint16_t tileSize) {
  const uint64_t wholeTile = uint64_t{tileSize} * tileSize * 3;
  return tileBytes + edgeTiles * wholeTile + tiles * kBytesPerTileEntry + kDirectoryRoom > UINT32_MAX;
}

PyramidTileSpool::PyramidTileSpool(const PyramidTiffOptions& pyramid, const std::string& scratchPath)
    : pyramid_(pyramid), file_(OpenScratchBeside(scratchPath)), scratchPath_(scratchPath) {
  if (!file_.IsOpen())
    throw ImagingError("Cannot write the tiles beside " + ShownPath(scratchPath) + ": " + std::strerror(errno));
  std::size_t tiles = 0;
  for (const ImageSize& level : PyramidLevelSizes(pyramid)) {
    // Keeps TilesAcross from dividing by zero; WritePyramidTiff refuses a tile size of 0 later.
    const uint16_t size = std::max<uint16_t>(pyramid.TileSize, 1);
    columns_.push_back(TilesAcross(level.Width, size));
    firstTile_.push_back(tiles);
    tiles += std::size_t{columns_.back()} * TilesAcross(level.Height, size);
  }
  // One entry past the last level, so that firstTile_[level + 1] is where every level ends. Levels
  // of 600 x 500 and 300 x 250 in tiles of 256 hold 6 and 2 tiles, which gives 0, 6, 8.
  firstTile_.push_back(tiles);
  tiles_.resize(tiles);
}

// Parsing, padding and writing run outside the lock, so threads wait for each other just to claim
// space and to record the tile.
void PyramidTileSpool::Put(uint16_t level, uint32_t column, uint32_t row, std::span<const uint8_t> jpeg,
                           const std::string& name) {
  const std::optional<std::size_t> at = Index(level, column, row);
  if (!at) throw ImagingError("The tile " + ShownPath(name) + " lies outside the pyramid");
  const TileStream given = ParseTile(jpeg, name);
  if (given.Sampling != pyramid_.JpegChroma)
    throw ImagingError("The tile " + ShownPath(name) + " has another chroma sampling than the TIFF's");
  if (given.Width > pyramid_.TileSize || given.Height > pyramid_.TileSize)
    throw ImagingError("The tile " + ShownPath(name) + " is " + std::to_string(given.Width) + " x " +
                       std::to_string(given.Height) + " pixels, larger than the TIFF's tiles");
  const bool whole = given.Width == pyramid_.TileSize && given.Height == pyramid_.TileSize;
  // A padded tile is a fresh JPEG file with segments of its own to drop, so it is parsed again.
  const TileStream stored = whole ? given : ParseTile(PadTile(jpeg, name, pyramid_), name);
  // Width and Height are those of the tile as given, not as padded: StoredTile compares them with
  // the part of the level the tile covers. They fit 16 bits because TileSize does.
  Tile tile{.Offset = 0,
            .Bytes = static_cast<uint32_t>(stored.Bytes.size()),
            .FileBytes = static_cast<uint32_t>(jpeg.size()),
            .Width = static_cast<uint16_t>(given.Width),
            .Height = static_cast<uint16_t>(given.Height)};
  {
    const std::lock_guard lock(mutex_);
    // Each thread claims its own stretch of the file, so the writes below cannot overlap.
    tile.Offset = end_;
    end_ += tile.Bytes;
  }
  if (!WriteAt(file_.Get(), stored.Bytes.data(), stored.Bytes.size(), tile.Offset))
    throw ImagingError("Cannot write the tiles beside " + ShownPath(scratchPath_) + ": " + std::strerror(errno));
  const std::lock_guard lock(mutex_);
  // Recorded after the bytes are written, so At does not give out a tile that is still on its way.
  // Putting a tile again replaces the record and leaves the older bytes unused in the file.
  tiles_[*at] = tile;
}

PyramidTileSpool::Tile PyramidTileSpool::At(uint16_t level, uint32_t column, uint32_t row) const {
  // Index reads tables that the constructor filled, so it needs no lock; tiles_ does.
  const std::optional<std::size_t> at = Index(level, column, row);
  const std::lock_guard lock(mutex_);
  return at ? tiles_[*at] : Tile{};
}

std::optional<std::size_t> PyramidTileSpool::Index(uint16_t level, uint32_t column, uint32_t row) const {
  // A column too far must be caught here, since it would pass for a tile of the next row: with 3
  // columns, column 3 of row 0 has the index of column 0 in row 1.
  if (std::size_t{level} + 1 >= firstTile_.size() || column >= columns_[level]) return std::nullopt;
  const std::size_t at = firstTile_[level] + std::size_t{row} * columns_[level] + column;
  // A row too far lands beyond the level's last tile.
  if (at >= firstTile_[level + 1]) return std::nullopt;
  return at;
}

UniqueFd WritePyramidTiff(const std::string& path, const std::string& scratchPath, const PyramidTiffOptions& pyramid,
                          const PyramidTileSpool& spool, const std::function<bool()>& keepGoing) {
  // An empty keepGoing means that the run is not to be stopped.
  const auto stopped = [&keepGoing] { return keepGoing && !keepGoing(); };
  const uint16_t size = pyramid.TileSize;
  // TIFF asks for tile sides in multiples of 16, and a size of 0 would keep the loops in eachTile
  // from advancing.
  if (size == 0 || size % 16 != 0 || pyramid.Width == 0 || pyramid.Height == 0)
    throw ImagingError("Cannot write " + ShownPath(path) + ": its tiles must be a multiple of 16 pixels");
  const std::vector<ImageSize> levels = PyramidLevelSizes(pyramid);
  // Every tile is looked at before the file is begun: a missing or wrong one leaves nothing written.
  uint64_t bytes = 0, tiles = 0, edgeTiles = 0;
  // Goes through a level row by row and gives visit the tile's column, row and the part of the
  // level it covers. It ends with false as soon as visit returns false.
  const auto eachTile = [&levels, size](uint16_t level, const auto& visit) {
    for (uint32_t y = 0; y < levels[level].Height; y += size)
      for (uint32_t x = 0; x < levels[level].Width; x += size)
        if (!visit(x / size, y / size,
                   ImageSize{std::min<uint32_t>(size, levels[level].Width - x),
                             std::min<uint32_t>(size, levels[level].Height - y)}))
          return false;
    return true;
  };
  for (uint16_t level = 0; level < levels.size(); ++level) {
    eachTile(level, [&](uint32_t column, uint32_t row, ImageSize covered) {
      // FileBytes is the size before padding; edgeTiles accounts for what padding may add.
      bytes += StoredTile(spool.At(level, column, row), path, level, column, row, covered, size).FileBytes;
      ++tiles;
      return true;
    });
    // The last column and last row share a corner: 4 columns and 3 rows make 6 edge tiles. Edge
    // tiles that happen to be whole are counted too, which errs towards BigTIFF.
    edgeTiles += TilesAcross(levels[level].Width, size) + TilesAcross(levels[level].Height, size) - 1;
  }

  const std::vector<uint8_t> profile = SrgbProfile();
  TiffOutput out(path, scratchPath, NeedsBigTiff(bytes, tiles, edgeTiles, size), spool.File());
  for (uint16_t level = 0; level < levels.size(); ++level) {
    SetLevelTags(out, level, levels[level].Width, levels[level].Height, pyramid, profile);
    // Tiles go in the order TIFF numbers them, so that each directory's lie together and in order.
    uint32_t index = 0;
    const bool whole = eachTile(level, [&](uint32_t column, uint32_t row, ImageSize) {
      if (stopped()) return false;
      out.WriteTile(index++, spool.At(level, column, row));
      return true;
    });
    // Leaving here drops the unfinished file through the destructor of out.
    if (!whole) return {};
    // Ends this level's directory and starts an empty one, which is why SetLevelTags sets every
    // tag again for each level.
    out.Check(TIFFWriteDirectory(out.get()) == 1);
  }
  // Asked once more, so that a stop during the last tile or directory still yields no file.
  if (stopped()) return {};
  return out.Finish();
}

}  // namespace pyratile
