#include "source/PsdReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/PositionedIo.h"
#include "source/ParallelRows.h"
#include "source/ProbedRows.h"
#include "source/VelmarUtils.h"

namespace pyratile {

namespace {

constexpr const char* kNotPhotoshop = "The file is not a Photoshop image";
constexpr const char* kZeroSize = "Height or Width = 0";
constexpr const char* kBitsError = "The image must be 8 or 16 bits";
constexpr const char* kColourMode =
    "Photoshop images in this colour mode are not supported (only RGB, greyscale "
    "and CMYK): ";
constexpr const char* kTooLarge = "The Photoshop file is damaged: its size is beyond what the format allows";
constexpr const char* kTooFewChannels = "The Photoshop file is damaged: it has fewer channels than its colour mode";
constexpr const char* kCutShort = "The Photoshop file is cut short before the end of its merged image";
constexpr const char* kNoMergedImage =
    "The Photoshop file holds no merged image (it was saved with \"Maximize compatibility\" off): save it again "
    "with that option on";
constexpr const char* kZipCompressed =
    "The merged image of this Photoshop file is ZIP-compressed, which is not "
    "supported";
constexpr const char* kUnknownCompression =
    "The Photoshop file is damaged: its merged image has an unknown "
    "compression";
constexpr const char* kBrokenRowCounts = "The Photoshop file is damaged: its RLE row counts do not fit the file";
constexpr const char* kNotOpened = "The Photoshop file cannot be opened";

enum class PsdColourMode : uint16_t {
  Bitmap = 0,
  Grey = 1,
  Indexed = 2,
  Rgb = 3,
  Cmyk = 4,
  Multichannel = 7,
  Duotone = 8,
  Lab = 9
};

enum class PsdCompression : uint16_t { Raw = 0, Rle = 1, Zip = 2, ZipPredicted = 3 };

// The fixed 26 bytes at the start of the file.
constexpr std::size_t kHeaderSize = 26;
// The largest width or height of a PSD and of a PSB (large document).
constexpr uint32_t kLargestPsdSide = 30000;
constexpr uint32_t kLargestPsbSide = 300000;
struct PsdHeader {
  bool Large = false;  // version 2: 8-byte layer section length, 4-byte RLE row counts
  uint16_t Channels = 0;
  uint32_t Height = 0;
  uint32_t Width = 0;
  uint16_t Depth = 0;
  uint16_t Mode = 0;
};

// What the image resources say about the merged image.
struct PsdResources {
  std::vector<uint8_t> IccProfile;  // resource 1039, empty when absent
  bool HasMergedImage = true;       // false when resource 1057 says the merged image is a blank stand-in
};

// Everything the reader needs before the first row.
struct PsdDescription {
  PsdHeader Header;
  PsdResources Resources;
  PsdCompression Compression = PsdCompression::Raw;
  uint64_t PixelDataOffset = 0;  // first byte after the compression field
  // A negative layer count: the first channel after the colours is the merged image's transparency.
  bool MergedAlpha = false;
};

constexpr uint16_t kIccProfileResource = 1039;
constexpr uint16_t kVersionInfoResource = 1057;
// Far above any real profile (libjpeg's markers hold at most 16 MB of one), far below what would hurt.
constexpr uint64_t kLargestIccProfile = uint64_t{16} << 20;

// A data cursor reads a whole channel in these pieces; row counts are few and need far less.
constexpr std::size_t kDataBufferSize = 1 << 20;
constexpr std::size_t kCountBufferSize = 1 << 16;

uint16_t BigEndian16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

uint32_t BigEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

uint64_t BigEndian64(const uint8_t* bytes) { return uint64_t{BigEndian32(bytes)} << 32 | BigEndian32(bytes + 4); }

const char* ModeName(uint16_t mode) {
  switch (static_cast<PsdColourMode>(mode)) {
    case PsdColourMode::Bitmap:
      return "bitmap";
    case PsdColourMode::Indexed:
      return "indexed colour";
    case PsdColourMode::Multichannel:
      return "multichannel";
    case PsdColourMode::Duotone:
      return "duotone";
    case PsdColourMode::Lab:
      return "Lab";
    default:
      return "unknown";
  }
}

// A file descriptor opened for reading at explicit offsets.
class PositionedFile {
 public:
  explicit PositionedFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~PositionedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  PositionedFile(PositionedFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  PositionedFile(const PositionedFile&) = delete;
  PositionedFile& operator=(const PositionedFile&) = delete;
  PositionedFile& operator=(PositionedFile&&) = delete;

  bool IsOpen() const { return fd_ >= 0; }

  uint64_t Size() const {
    struct stat status {};
    return ::fstat(fd_, &status) == 0 && status.st_size > 0 ? static_cast<uint64_t>(status.st_size) : 0;
  }

  // Reads up to size bytes at offset; the count read, short only at the end of the file or on an error.
  std::size_t ReadAt(uint64_t offset, uint8_t* out, std::size_t size) const {
    return pyratile::ReadAt(fd_, out, size, offset);
  }

  bool ReadExactly(uint64_t offset, uint8_t* out, std::size_t size) const { return ReadAt(offset, out, size) == size; }

  void ExpectSequential() const { ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL); }

 private:
  int fd_;
};

// Reads one stretch of the file front to back through a buffer of its own. Each cursor has its own
// descriptor, so the kernel's read-ahead follows every channel separately.
class FileCursor {
 public:
  FileCursor(const std::string& path, uint64_t offset, std::size_t bufferSize)
      : file_(path), offset_(offset), buffer_(bufferSize) {
    if (file_.IsOpen()) file_.ExpectSequential();
  }

  bool IsOpen() const { return file_.IsOpen(); }

  bool Read(uint8_t* out, std::size_t size) {
    const std::size_t buffered = std::min(size, end_ - next_);
    if (buffered > 0) std::memcpy(out, buffer_.data() + next_, buffered);  // out may be null for no bytes
    next_ += buffered;
    out += buffered;
    size -= buffered;
    if (size == 0) return true;
    if (size >= buffer_.size()) {  // past the buffer: read straight into the caller's memory
      const bool whole = file_.ReadExactly(offset_, out, size);
      offset_ += size;
      return whole;
    }
    end_ = file_.ReadAt(offset_, buffer_.data(), buffer_.size());
    offset_ += end_;
    next_ = std::min(size, end_);
    std::memcpy(out, buffer_.data(), next_);
    return next_ == size;
  }

  // Moves on by size bytes without reading them.
  void Skip(uint64_t size) {
    const std::size_t buffered = static_cast<std::size_t>(std::min<uint64_t>(size, end_ - next_));
    next_ += buffered;
    offset_ += size - buffered;
  }

  bool ReadCount(bool large, uint32_t& count) {
    uint8_t bytes[4];
    if (!Read(bytes, large ? 4 : 2)) return false;
    count = large ? BigEndian32(bytes) : BigEndian16(bytes);
    return true;
  }

 private:
  PositionedFile file_;
  uint64_t offset_;
  std::vector<uint8_t> buffer_;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
};

std::optional<PsdHeader> ParsePsdHeader(const uint8_t* bytes) {
  const uint16_t version = BigEndian16(bytes + 4);
  if (std::memcmp(bytes, "8BPS", 4) != 0 || (version != 1 && version != 2)) return std::nullopt;
  PsdHeader header;
  header.Large = version == 2;
  header.Channels = BigEndian16(bytes + 12);
  header.Height = BigEndian32(bytes + 14);
  header.Width = BigEndian32(bytes + 18);
  header.Depth = BigEndian16(bytes + 22);
  header.Mode = BigEndian16(bytes + 24);
  return header;
}

int PsdColourChannels(uint16_t mode) {
  switch (static_cast<PsdColourMode>(mode)) {
    case PsdColourMode::Grey:
      return 1;
    case PsdColourMode::Rgb:
      return 3;
    case PsdColourMode::Cmyk:
      return 4;
    default:
      return 0;
  }
}

// Photoshop signs its resource blocks "8BIM"; ImageReady and a few other writers use these others.
bool IsResourceSignature(const uint8_t* bytes) {
  for (const char* signature : {"8BIM", "MeSa", "PHUT", "AgHg", "DCSR"})
    if (std::memcmp(bytes, signature, 4) == 0) return true;
  return false;
}

// Walks the image resource blocks between offset and end, keeping the two that matter here; the problem
// for the user when a block is not one or holds an impossible profile. A block that runs past the section
// ends the walk.
std::optional<std::string> ReadResources(const std::string& path, uint64_t offset, uint64_t end,
                                         PsdResources& resources) {
  const std::string damaged = "The Photoshop file " + ShownPath(path) + " is damaged: ";
  FileCursor cursor(path, offset, kCountBufferSize);
  while (offset + 12 <= end) {
    uint8_t head[7];  // signature, id, length of the name
    if (!cursor.Read(head, sizeof head)) break;
    if (!IsResourceSignature(head)) return damaged + "its image resources cannot be read";
    const uint16_t id = BigEndian16(head + 4);
    const uint64_t nameBytes = (1 + uint64_t{head[6]} + 1) & ~uint64_t{1};  // padded to an even length
    cursor.Skip(nameBytes - 1);
    uint8_t sizeBytes[4];
    if (!cursor.Read(sizeBytes, sizeof sizeBytes)) break;
    const uint64_t dataOffset = offset + 4 + 2 + nameBytes + 4;
    const uint64_t size = BigEndian32(sizeBytes);
    const uint64_t paddedSize = (size + 1) & ~uint64_t{1};
    if (dataOffset + size > end) break;
    uint64_t read = 0;
    if (id == kIccProfileResource) {
      if (size > kLargestIccProfile) {
        return damaged + "its colour profile would take " + FormatThousands(static_cast<int64_t>(size >> 20)) +
               " MB, far more than any colour profile";
      }
      resources.IccProfile.resize(size);
      if (!cursor.Read(resources.IccProfile.data(), size)) resources.IccProfile.clear();
      read = size;
    } else if (id == kVersionInfoResource && size >= 5) {
      uint8_t version[5];  // version number, then whether the merged image is real
      if (cursor.Read(version, sizeof version)) resources.HasMergedImage = version[4] != 0;
      read = sizeof version;
    }
    cursor.Skip(paddedSize - read);
    offset = dataOffset + paddedSize;
  }
  return std::nullopt;
}

// The longest packed form of a row accepted: a header before every byte, as the worst encoders write, and a
// few no-op headers besides.
std::size_t PackBitsBound(std::size_t rowBytes) { return 2 * rowBytes + 16; }

std::optional<PsdDescription> DescribePsd(const std::string& path, std::string& problem) {
  const PositionedFile file(path);
  if (!file.IsOpen()) {
    problem = kNotOpened;
    return std::nullopt;
  }
  uint8_t headerBytes[kHeaderSize];
  const auto header = file.ReadExactly(0, headerBytes, sizeof headerBytes) ? ParsePsdHeader(headerBytes) : std::nullopt;
  if (!header) {
    problem = kNotPhotoshop;
    return std::nullopt;
  }
  if (header->Width == 0 || header->Height == 0) {
    problem = kZeroSize;
    return std::nullopt;
  }
  if (const uint32_t largest = header->Large ? kLargestPsbSide : kLargestPsdSide;
      header->Width > largest || header->Height > largest) {
    problem = kTooLarge;
    return std::nullopt;
  }
  if (header->Depth != 8 && header->Depth != 16) {
    problem = kBitsError;
    return std::nullopt;
  }
  const int colourChannels = PsdColourChannels(header->Mode);
  if (colourChannels == 0) {
    problem = std::string(kColourMode) + ModeName(header->Mode);
    return std::nullopt;
  }
  if (header->Channels < colourChannels) {
    problem = kTooFewChannels;
    return std::nullopt;
  }

  // Colour mode data, image resources, layers and masks, each behind its length; then the merged image.
  const uint64_t fileSize = file.Size();
  uint64_t offset = kHeaderSize;
  PsdDescription description;
  description.Header = *header;
  for (int section = 0; section < 3; ++section) {
    const std::size_t lengthBytes = section == 2 && header->Large ? 8 : 4;
    uint8_t length[8];
    if (!file.ReadExactly(offset, length, lengthBytes)) {
      problem = kCutShort;
      return std::nullopt;
    }
    const uint64_t size = lengthBytes == 8 ? BigEndian64(length) : BigEndian32(length);
    offset += lengthBytes;
    if (size > fileSize - offset) {
      problem = kCutShort;
      return std::nullopt;
    }
    if (section == 1) {
      if (auto resourceProblem = ReadResources(path, offset, offset + size, description.Resources)) {
        problem = std::move(*resourceProblem);
        return std::nullopt;
      }
    }
    uint8_t layerCount[2];
    if (section == 2 && size >= lengthBytes + 2 && file.ReadExactly(offset + lengthBytes, layerCount, 2))
      description.MergedAlpha = static_cast<int16_t>(BigEndian16(layerCount)) < 0;
    offset += size;
  }
  uint8_t compression[2];
  if (!description.Resources.HasMergedImage || offset == fileSize) {
    problem = kNoMergedImage;
    return std::nullopt;
  }
  if (!file.ReadExactly(offset, compression, sizeof compression)) {
    problem = kCutShort;
    return std::nullopt;
  }
  switch (const uint16_t value = BigEndian16(compression)) {
    case uint16_t(PsdCompression::Raw):
    case uint16_t(PsdCompression::Rle):
      description.Compression = static_cast<PsdCompression>(value);
      break;
    case uint16_t(PsdCompression::Zip):
    case uint16_t(PsdCompression::ZipPredicted):
      problem = kZipCompressed;
      return std::nullopt;
    default:
      problem = kUnknownCompression;
      return std::nullopt;
  }
  description.PixelDataOffset = offset + sizeof compression;
  return description;
}

// Puts one channel's row, as stored (big-endian), into its place in the interleaved row out.
void Interleave(const RowLayout& layout, std::size_t channel, const uint8_t* plane, uint8_t* out) {
  const std::size_t sampleBytes = SampleBytes(layout.Sample);
  const std::size_t pixelBytes = layout.PixelBytes();
  uint8_t* to = out + channel * sampleBytes;
  if (sampleBytes == 1) {
    for (std::size_t x = 0; x < layout.Width; ++x) to[x * pixelBytes] = plane[x];
  } else {
    for (std::size_t x = 0; x < layout.Width; ++x) {
      const uint16_t sample = BigEndian16(plane + 2 * x);
      std::memcpy(to + x * pixelBytes, &sample, 2);
    }
  }
}

// The colour channels interleaved, each read through its own cursor; with RLE, each channel's row counts
// are read through a second cursor of their own.
class PsdRows final : public RowReader {
 public:
  PsdRows(const std::string& path, const PsdDescription& description, RowLayout layout)
      : path_(path), layout_(std::move(layout)), large_(description.Header.Large) {
    plane_.resize(std::size_t{layout_.Width} * SampleBytes(layout_.Sample));
    if (description.Compression == PsdCompression::Rle) packed_.resize(PackBitsBound(plane_.size()));
  }

  const RowLayout& Layout() const override { return layout_; }

  // Places the cursors; the problem for the user when the file cannot hold the channels it promises.
  std::optional<std::string> PlaceCursors(const PsdDescription& description) {
    const PositionedFile file(path_);
    if (!file.IsOpen()) return kNotOpened;
    const uint64_t fileSize = file.Size();
    const uint64_t height = layout_.Height;
    const std::size_t channels = layout_.SamplesPerPixel;
    uint64_t channelStart = description.PixelDataOffset;
    if (description.Compression == PsdCompression::Raw) {
      const uint64_t planeBytes = height * plane_.size();
      if (channelStart + planeBytes * channels > fileSize) return kCutShort;
      for (std::size_t c = 0; c < channels; ++c, channelStart += planeBytes)
        data_.emplace_back(path_, channelStart, kDataBufferSize);
    } else {
      // The row counts of every stored channel come first; each channel's rows start where the rows of the
      // channels before it end.
      const uint64_t countBytes = large_ ? 4 : 2;
      const uint64_t countsStart = channelStart;
      channelStart += countBytes * height * description.Header.Channels;
      FileCursor counts(path_, countsStart, kCountBufferSize);
      for (std::size_t c = 0; c < channels; ++c) {
        if (channelStart > fileSize) return kBrokenRowCounts;
        counts_.emplace_back(path_, countsStart + c * height * countBytes, kCountBufferSize);
        data_.emplace_back(path_, channelStart, kDataBufferSize);
        for (uint64_t y = 0; y < height && c + 1 < channels; ++y) {
          uint32_t count = 0;
          if (!counts.ReadCount(large_, count) || count > packed_.size()) return kBrokenRowCounts;
          channelStart += count;
        }
      }
    }
    const auto unopened = [](const FileCursor& cursor) { return !cursor.IsOpen(); };
    if (std::ranges::any_of(data_, unopened) || std::ranges::any_of(counts_, unopened)) return kNotOpened;
    return std::nullopt;
  }

  std::size_t ReadRow(uint32_t row, uint8_t* out) override {
    // Rows left out by a caller that took them elsewhere (decoded on workers) are passed over.
    for (; next_ < row; ++next_)
      if (!SkipRow()) return 0;
    ++next_;
    for (std::size_t c = 0; c < data_.size(); ++c) {
      if (!ReadChannel(c)) return 0;
      Interleave(layout_, c, plane_.data(), out);
    }
    return layout_.RowBytes();
  }

 private:
  bool SkipRow() {
    for (std::size_t c = 0; c < data_.size(); ++c) {
      uint32_t count = static_cast<uint32_t>(plane_.size());
      if (!counts_.empty() && (!counts_[c].ReadCount(large_, count) || count > packed_.size())) return false;
      data_[c].Skip(count);
    }
    return true;
  }

  bool ReadChannel(std::size_t channel) {
    if (counts_.empty()) return data_[channel].Read(plane_.data(), plane_.size());
    uint32_t count = 0;
    if (!counts_[channel].ReadCount(large_, count) || count > packed_.size()) return false;
    return data_[channel].Read(packed_.data(), count) &&
           UnpackBits(std::span<const uint8_t>(packed_.data(), count), plane_);
  }

  std::string path_;
  RowLayout layout_;
  bool large_;
  std::vector<FileCursor> data_;    // one per colour channel
  std::vector<FileCursor> counts_;  // one per colour channel when RLE-compressed, else none
  std::vector<uint8_t> packed_;
  std::vector<uint8_t> plane_;  // one channel's row before it is interleaved
  uint32_t next_ = 0;           // the row the cursors are at
};

// The merged image decoded on workers: a band is a run of rows, a piece one channel of a quarter of it. Every channel's
// rows lie one after the other, so where a band's rows of a channel start is the sum of the row counts
// before them: those sums are taken once, a few numbers a band, as the file is opened.
class PsdBands final : public BandDecoder {
 public:
  PsdBands(const std::string& path, RowLayout layout, bool large, unsigned threads)
      : path_(path), file_(path), layout_(std::move(layout)), large_(large), workers_(threads) {
    planeBytes_ = std::size_t{layout_.Width} * SampleBytes(layout_.Sample);
    // Pieces of a quarter of a band's rows keep each worker's packed rows small.
    pieceRows_ = static_cast<uint32_t>(std::clamp<std::size_t>(
        kBandBytes / kPiecesPerBand / std::max<std::size_t>(layout_.RowBytes(), 1), 1, layout_.Height));
    for (Worker& worker : workers_) worker.Plane.resize(planeBytes_);
  }

  // Takes the band starts of every channel: of raw rows, computed; of RLE rows, summed from the row counts
  // at countsStart. False when the file cannot be read for them; a count too large for a row ends the
  // sums, and the bands from there fail.
  bool Place(const PsdDescription& description) {
    if (!file_.IsOpen()) return false;
    const uint32_t chunks = (layout_.Height + pieceRows_ - 1) / pieceRows_;
    const std::size_t channels = layout_.SamplesPerPixel;
    const uint64_t height = layout_.Height;
    starts_.assign(std::size_t{chunks} * channels, kNoStart);
    uint64_t offset = description.PixelDataOffset;
    if (description.Compression == PsdCompression::Raw) {
      for (std::size_t c = 0; c < channels; ++c)
        for (uint32_t chunk = 0; chunk < chunks; ++chunk)
          starts_[chunk * channels + c] = offset + (c * height + uint64_t{chunk} * pieceRows_) * planeBytes_;
      return true;
    }
    rle_ = true;
    const uint64_t countBytes = large_ ? 4 : 2;
    countsStart_ = offset;
    offset += countBytes * height * description.Header.Channels;
    FileCursor counts(path_, countsStart_, kCountBufferSize);
    if (!counts.IsOpen()) return false;
    for (std::size_t c = 0; c < channels; ++c) {
      for (uint32_t y = 0; y < layout_.Height; ++y) {
        if (y % pieceRows_ == 0) starts_[y / pieceRows_ * channels + c] = offset;
        uint32_t count = 0;
        if (!counts.ReadCount(large_, count) || count > PackBitsBound(planeBytes_)) return true;
        offset += count;
      }
    }
    return true;
  }

  uint32_t BandRows() const override { return pieceRows_ * kPiecesPerBand; }
  uint32_t Pieces(uint32_t band) const override {
    const uint32_t rows = std::min(BandRows(), layout_.Height - band * BandRows());
    return layout_.SamplesPerPixel * ((rows + pieceRows_ - 1) / pieceRows_);
  }

  // Piece p of a band is channel p % channels of its (p / channels)-th run of pieceRows_ rows.
  bool Decode(unsigned index, uint32_t band, uint32_t piece, uint8_t* bandRows) override {
    Worker& worker = workers_[index];
    const uint32_t channel = piece % layout_.SamplesPerPixel;
    const uint32_t chunk = band * kPiecesPerBand + piece / layout_.SamplesPerPixel;
    const uint64_t start = starts_[std::size_t{chunk} * layout_.SamplesPerPixel + channel];
    if (start == kNoStart) return false;
    const uint32_t top = chunk * pieceRows_;
    const uint32_t count = std::min(pieceRows_, layout_.Height - top);
    uint8_t* rows = bandRows + std::size_t{top - band * BandRows()} * layout_.RowBytes();
    if (!rle_) {
      for (uint32_t r = 0; r < count; ++r) {
        if (!file_.ReadExactly(start + uint64_t{r} * planeBytes_, worker.Plane.data(), planeBytes_)) return false;
        Interleave(layout_, channel, worker.Plane.data(), rows + std::size_t{r} * layout_.RowBytes());
      }
      return true;
    }
    const std::size_t countBytes = large_ ? 4 : 2;
    worker.Counts.resize(std::size_t{count} * countBytes);
    const uint8_t* table = worker.Counts.data();
    if (!file_.ReadExactly(countsStart_ + (uint64_t{channel} * layout_.Height + top) * countBytes, worker.Counts.data(),
                           worker.Counts.size()))
      return false;
    std::size_t packed = 0;
    for (uint32_t r = 0; r < count; ++r) packed += large_ ? BigEndian32(table + 4 * r) : BigEndian16(table + 2 * r);
    if (packed > std::size_t{count} * PackBitsBound(planeBytes_)) return false;
    if (worker.Packed.size() < packed) worker.Packed.resize(packed);
    if (!file_.ReadExactly(start, worker.Packed.data(), packed)) return false;
    const uint8_t* from = worker.Packed.data();
    for (uint32_t r = 0; r < count; ++r) {
      const uint32_t size = large_ ? BigEndian32(table + 4 * r) : BigEndian16(table + 2 * r);
      if (size > PackBitsBound(planeBytes_) || !UnpackBits(std::span<const uint8_t>(from, size), worker.Plane))
        return false;
      Interleave(layout_, channel, worker.Plane.data(), rows + std::size_t{r} * layout_.RowBytes());
      from += size;
    }
    return true;
  }

 private:
  static constexpr uint64_t kNoStart = UINT64_MAX;
  struct Worker {
    std::vector<uint8_t> Counts;
    std::vector<uint8_t> Packed;  // grown to the largest piece
    std::vector<uint8_t> Plane;
  };

  std::string path_;
  PositionedFile file_;  // read by position only, so shared by every worker
  RowLayout layout_;
  bool large_;
  bool rle_ = false;
  uint64_t countsStart_ = 0;
  std::size_t planeBytes_ = 0;
  static constexpr uint32_t kPiecesPerBand = 4;
  uint32_t pieceRows_ = 1;
  std::vector<uint64_t> starts_;  // of each run of pieceRows_ rows and channel, runs first
  std::vector<Worker> workers_;
};

// Takes the profile out of the description.
RowLayout LayoutOf(PsdDescription& description) {
  const PsdHeader& header = description.Header;
  RowLayout layout;
  layout.Width = header.Width;
  layout.Height = header.Height;
  layout.Sample = header.Depth == 16 ? SampleType::U16 : SampleType::U8;
  layout.SamplesPerPixel = static_cast<uint8_t>(PsdColourChannels(header.Mode));
  layout.Model = layout.SamplesPerPixel == 1   ? ColourModel::Grey
                 : layout.SamplesPerPixel == 3 ? ColourModel::RGB
                                               : ColourModel::CMYK;
  // Photoshop stores CMYK as 255 (or 65535) for no ink.
  layout.Inverted = layout.Model == ColourModel::CMYK;
  if (description.MergedAlpha && header.Channels > layout.SamplesPerPixel) {
    layout.Alpha = AlphaKind::Straight;
    layout.AlphaSample = layout.SamplesPerPixel++;
  }
  layout.IccProfile = std::move(description.Resources.IccProfile);
  return layout;
}

OpenedRows OpenPsdRows(const std::string& path) {
  std::string problem;
  auto description = DescribePsd(path, problem);
  if (!description) return {nullptr, std::move(problem)};
  auto rows = std::make_unique<PsdRows>(path, *description, LayoutOf(*description));
  if (auto cursorProblem = rows->PlaceCursors(*description)) return {nullptr, std::move(*cursorProblem)};
  return {std::move(rows), {}};
}

}  // namespace

bool UnpackBits(std::span<const uint8_t> packed, std::span<uint8_t> row) {
  std::size_t in = 0;
  std::size_t out = 0;
  while (out < row.size()) {
    if (in >= packed.size()) return false;
    const auto header = static_cast<int8_t>(packed[in++]);
    if (header >= 0) {  // header + 1 literal bytes
      const std::size_t count = static_cast<std::size_t>(header) + 1;
      if (count > packed.size() - in || count > row.size() - out) return false;
      std::memcpy(row.data() + out, packed.data() + in, count);
      in += count;
      out += count;
    } else if (header != -128) {  // the next byte 1 - header times; -128 is a no-op
      const std::size_t count = static_cast<std::size_t>(1 - header);
      if (in >= packed.size() || count > row.size() - out) return false;
      std::memset(row.data() + out, packed[in++], count);
      out += count;
    }
  }
  return true;
}

void ProbePsdFile(TFileInfo& info, MessageSink& messages) { ProbeByOpening(info, skPsd, OpenPsdRows, messages); }

std::unique_ptr<RowReader> OpenPsdReader(const TFileInfo& info, const std::string& path, MessageSink& messages,
                                         unsigned threads) {
  std::unique_ptr<RowReader> rows = OpenAsProbed(info, path, OpenPsdRows, messages);
  threads = DecodeThreads(threads);
  if (!rows || threads < 2) return rows;
  std::unique_ptr<PsdBands> bands;
  try {
    std::string problem;
    const auto description = DescribePsd(path, problem);
    if (!description) return rows;
    bands = std::make_unique<PsdBands>(path, rows->Layout(), description->Header.Large, threads);
    if (!bands->Place(*description)) return rows;
  } catch (const std::bad_alloc&) {
    return rows;  // read on the caller's thread alone
  }
  return DecodedAhead(std::move(rows), std::move(bands), threads, kDecodeAheadBudget);
}

}  // namespace pyratile
