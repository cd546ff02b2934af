#include "source/Jp2Reader.h"

#include <openjpeg.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "source/ProbedRows.h"
#include "source/VelmarUtils.h"

namespace pyratile {

namespace {

constexpr const char* kNotJp2 = "The file cannot be opened as a JPEG 2000 image: ";
// Rows decoded at a time from a single tile, at least; OpenJPEG keeps what it decoded of the tile from band
// to band, but each band has a cost of its own, so a narrow picture takes bands of about this many pixels.
constexpr uint32_t kUntiledBandRows = 512;
constexpr uint64_t kUntiledBandPixels = uint64_t{1} << 18;
// OpenJPEG decodes into 32-bit samples: a band is decoded this many bytes of them at a time (a whole
// number of tiles, at least one), each piece packed into the band's own samples.
constexpr uint64_t kPieceBytes = uint64_t{32} << 20;
// The most a band and one piece in OpenJPEG's hands may take: a row of 1024-pixel tiles of a 50,000-pixel
// RGB picture.
constexpr uint64_t kLargestJp2Band = uint64_t{256} << 20;
constexpr uint64_t kOpenJpegPieceFactor = 4;

struct CodecCloser {
  void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamCloser {
  void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageCloser {
  void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using Codec = std::unique_ptr<opj_codec_t, CodecCloser>;
using Stream = std::unique_ptr<opj_stream_t, StreamCloser>;
using Image = std::unique_ptr<opj_image_t, ImageCloser>;

// What the JP2 header box says of the colours (OpenJPEG applies it only once it has decoded pixels, so the
// probe reads it itself), and where the codestream lies.
struct ColourBoxes {
  uint64_t CodestreamAt = 0;
  uint64_t CodestreamBytes = 0;
  uint32_t Enumerated = 0;  // the colour box's enumerated space; 0 when it has none
  std::vector<uint8_t> Profile;
  bool Palette = false;
  bool Premultiplied = false;  // a channel definition says its opacity is premultiplied
  PixelDensity Density;        // the capture resolution, or else the display resolution
};

constexpr uint32_t BoxType(const char (&name)[5]) {
  return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
         uint8_t(name[3]);
}

uint64_t BigEndian(const uint8_t* bytes, int count) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

// The resolution box's grid points per metre, N / D x 10^E vertically then horizontally, as pixels per
// centimetre: its capture resolution where it has one (a scan's), else its display resolution.
PixelDensity DensityOf(const std::vector<uint8_t>& resolution) {
  PixelDensity found;
  found.Unit = ResolutionUnit::Centimetre;
  for (std::size_t at = 0; at + 18 <= resolution.size();) {
    const uint64_t size = BigEndian(&resolution[at], 4);
    const auto type = static_cast<uint32_t>(BigEndian(&resolution[at + 4], 4));
    const uint8_t* value = &resolution[at + 8];
    const auto perCentimetre = [&](int offset, int exponent) {
      const double denominator = static_cast<double>(BigEndian(value + offset + 2, 2));
      if (denominator == 0) return 0.0;
      return static_cast<double>(BigEndian(value + offset, 2)) / denominator *
             std::pow(10.0, static_cast<int8_t>(value[exponent])) / 100.0;
    };
    if ((type == BoxType("resc") || (type == BoxType("resd") && found.X == 0)) && size == 18) {
      found.Y = perCentimetre(0, 8);
      found.X = perCentimetre(4, 9);
    }
    if (size < 8) break;
    at += size;
  }
  if (found.X == 0 || found.Y == 0) return {};
  return found;
}

// Far beyond any header box; a larger one is taken as damaged.
constexpr uint64_t kMaxHeaderBox = uint64_t{64} << 20;

// The boxes inside the top-level JP2 header box and the place of the codestream box after it; nullopt when
// the file's boxes cannot be followed to them.
std::optional<ColourBoxes> ReadColourBoxes(FILE* file) {
  const auto readBox = [&](uint64_t& size, uint32_t& type, uint64_t& header, uint64_t left) {
    uint8_t bytes[16];
    if (left < 8 || std::fread(bytes, 1, 8, file) != 8) return false;
    size = BigEndian(bytes, 4);
    type = static_cast<uint32_t>(BigEndian(bytes + 4, 4));
    header = 8;
    if (size == 1) {
      if (left < 16 || std::fread(bytes + 8, 1, 8, file) != 8) return false;
      size = BigEndian(bytes + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = left;
    }
    return size >= header;
  };
  if (std::fseek(file, 0, SEEK_END) != 0) return std::nullopt;
  const long end = std::ftell(file);
  if (end < 0 || std::fseek(file, 0, SEEK_SET) != 0) return std::nullopt;
  uint64_t left = static_cast<uint64_t>(end);
  std::optional<ColourBoxes> found;
  while (left > 0) {
    uint64_t size = 0, header = 0;
    uint32_t type = 0;
    if (!readBox(size, type, header, left)) return std::nullopt;
    // A codestream cut short is OpenJPEG's to find; any other box must fit the file.
    if (size > left && type == BoxType("jp2c")) size = left;
    if (size > left) return std::nullopt;
    left -= size;
    if (type == BoxType("jp2c")) {
      if (!found) return std::nullopt;
      found->CodestreamAt = static_cast<uint64_t>(end) - left - (size - header);
      found->CodestreamBytes = size - header;
      return found;
    }
    if (type != BoxType("jp2h") || found) {
      if (std::fseek(file, static_cast<long>(size - header), SEEK_CUR) != 0) return std::nullopt;
      continue;
    }
    found.emplace();
    bool colourSeen = false;
    for (uint64_t inside = size - header; inside > 0;) {
      uint64_t boxSize = 0, boxHeader = 0;
      uint32_t boxType = 0;
      if (!readBox(boxSize, boxType, boxHeader, inside) || boxSize > inside || boxSize - boxHeader > kMaxHeaderBox)
        return std::nullopt;
      inside -= boxSize;
      std::vector<uint8_t> content(boxSize - boxHeader);
      if (std::fread(content.data(), 1, content.size(), file) != content.size()) return std::nullopt;
      if (boxType == BoxType("colr") && !colourSeen && content.size() >= 3) {
        // Only the first colour box counts, as OpenJPEG reads it.
        colourSeen = true;
        if (content[0] == 1 && content.size() >= 7)
          found->Enumerated = static_cast<uint32_t>(BigEndian(&content[3], 4));
        if (content[0] == 2) found->Profile.assign(content.begin() + 3, content.end());
      } else if (boxType == BoxType("pclr")) {
        found->Palette = true;
      } else if (boxType == BoxType("res ")) {
        found->Density = DensityOf(content);
      } else if (boxType == BoxType("cdef") && content.size() >= 2) {
        const uint64_t channels = BigEndian(content.data(), 2);
        for (uint64_t i = 0; i < channels && 2 + i * 6 + 6 <= content.size(); ++i)
          found->Premultiplied = found->Premultiplied || BigEndian(&content[2 + i * 6 + 2], 2) == 2;
      }
    }
  }
  return std::nullopt;
}

// Every tile takes a tile-part header (SOT and SOD, 14 bytes) in the codestream, and OpenJPEG sets aside
// coding parameters for each tile the SIZ marker declares as it reads the main header: a codestream too
// short for its tiles is refused before. True when the SIZ marker's tiles fit the bytes.
bool TilesFitCodestream(FILE* file, uint64_t at, uint64_t bytes) {
  uint8_t siz[40];
  if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0 || std::fread(siz, 1, sizeof siz, file) != sizeof siz)
    return true;  // OpenJPEG says what is wrong with a codestream too short for its main header
  if (BigEndian(siz, 4) != 0xFF4FFF51u) return true;
  const uint64_t width = BigEndian(siz + 8, 4), height = BigEndian(siz + 12, 4);
  const uint64_t tileWidth = BigEndian(siz + 24, 4), tileHeight = BigEndian(siz + 28, 4);
  const uint64_t tileLeft = BigEndian(siz + 32, 4), tileTop = BigEndian(siz + 36, 4);
  if (tileWidth == 0 || tileHeight == 0 || width <= tileLeft || height <= tileTop) return true;
  const uint64_t tiles =
      ((width - tileLeft + tileWidth - 1) / tileWidth) * ((height - tileTop + tileHeight - 1) / tileHeight);
  return tiles <= bytes / 14;
}

// The codec the file's first bytes announce, the JP2 signature box or a codestream's SOC and SIZ markers,
// and for a JP2 file, what its header box says of the colours.
std::optional<OPJ_CODEC_FORMAT> FormatOf(FILE* file, ColourBoxes& colours, std::string& problem) {
  unsigned char head[12] = {};
  const std::size_t got = std::fread(head, 1, sizeof head, file);
  static constexpr unsigned char kJp2[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  static constexpr unsigned char kCodestream[4] = {0xFF, 0x4F, 0xFF, 0x51};
  if (got == sizeof head && std::memcmp(head, kJp2, sizeof kJp2) == 0) {
    auto boxes = ReadColourBoxes(file);
    if (!boxes) {
      problem = kNotJp2 + std::string("its boxes are damaged or it has no JP2 header box");
      return std::nullopt;
    }
    colours = std::move(*boxes);
    return OPJ_CODEC_JP2;
  }
  if (got >= 4 && std::memcmp(head, kCodestream, 4) == 0) {
    if (std::fseek(file, 0, SEEK_END) != 0) return OPJ_CODEC_J2K;
    colours.CodestreamBytes = static_cast<uint64_t>(std::max<long>(std::ftell(file), 0));
    return OPJ_CODEC_J2K;
  }
  problem = kNotJp2 + std::string("it holds neither a JP2 signature nor a codestream");
  return std::nullopt;
}

// The codec, the colour boxes and the codestream's place, once its tiles are known to fit its bytes.
std::optional<OPJ_CODEC_FORMAT> CodecOf(const std::string& path, ColourBoxes& colours, std::string& problem) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) {
    problem = kNotJp2 + std::string(std::strerror(errno));
    return std::nullopt;
  }
  const auto format = FormatOf(file.get(), colours, problem);
  if (format && !TilesFitCodestream(file.get(), colours.CodestreamAt, colours.CodestreamBytes)) {
    problem = "The JPEG 2000 file " + ShownPath(path) +
              " is damaged or cut short: its codestream declares more tiles "
              "than its " +
              FormatThousands(static_cast<int64_t>(colours.CodestreamBytes)) + " bytes can hold";
    return std::nullopt;
  }
  return format;
}

// sYCC to RGB as OpenJPEG's own decoder converts it: float samples, double constants, truncated toward zero.
void SyccToRgb(int32_t offset, int32_t top, int32_t y, int32_t cb, int32_t cr, int32_t* rgb) {
  cb -= offset;
  cr -= offset;
  const int32_t values[3] = {y + static_cast<int32_t>(1.402 * static_cast<float>(cr)),
                             y - static_cast<int32_t>(0.344 * static_cast<float>(cb) + 0.714 * static_cast<float>(cr)),
                             y + static_cast<int32_t>(1.772 * static_cast<float>(cb))};
  for (int c = 0; c < 3; ++c) rgb[c] = std::clamp(values[c], 0, top);
}

class Jp2Rows final : public RowReader {
 public:
  std::optional<std::string> Open(const std::string& path) {
    path_ = path;
    const auto codec = CodecOf(path, colours_, problem_);
    if (!codec) return problem_;
    format_ = *codec;
    if (!StartDecoding()) return kNotJp2 + (message_.empty() ? std::string("its header cannot be read") : message_);
    if (auto refusal = Describe()) return refusal;
    return std::nullopt;
  }

  const RowLayout& Layout() const override { return layout_; }

  std::size_t ReadRow(uint32_t row, uint8_t* out) override {
    if (failed_ || row >= layout_.Height) return 0;
    if (bandRows_ == 0 || row < bandTop_ || row >= bandTop_ + bandRows_) {
      failed_ = !DecodeBandOf(row);
      if (failed_) return 0;
    }
    std::memcpy(out, band_.data() + std::size_t{row - bandTop_} * layout_.RowBytes(), layout_.RowBytes());
    return layout_.RowBytes();
  }

 private:
  static void KeepError(const char* message, void* self) {
    std::string& kept = static_cast<Jp2Rows*>(self)->message_;
    kept = message;
    while (!kept.empty() && (kept.back() == '\n' || kept.back() == ' ')) kept.pop_back();
  }

  // A fresh stream and codec, through the main header.
  bool StartDecoding() {
    header_.reset();
    codec_.reset();
    stream_.reset(opj_stream_create_default_file_stream(path_.c_str(), OPJ_TRUE));
    if (!stream_) {
      message_ = std::strerror(errno);
      return false;
    }
    codec_.reset(opj_create_decompress(format_));
    if (!codec_) return false;
    opj_set_error_handler(codec_.get(), KeepError, this);
    opj_set_warning_handler(
        codec_.get(), [](const char*, void*) {}, nullptr);
    opj_set_info_handler(
        codec_.get(), [](const char*, void*) {}, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec_.get(), &parameters)) return false;
    // A codestream cut short is an error, not a picture whose missing passes are left out.
    opj_decoder_set_strict_mode(codec_.get(), OPJ_TRUE);
    if (threaded_)
      opj_codec_set_threads(codec_.get(), static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    opj_image_t* header = nullptr;
    if (!opj_read_header(stream_.get(), codec_.get(), &header)) return false;
    header_.reset(header);
    return true;
  }

  std::optional<std::string> Describe() {
    const opj_image_t& image = *header_;
    if (image.x1 <= image.x0 || image.y1 <= image.y0 || image.numcomps == 0)
      return kNotJp2 + std::string("it describes no pixels");
    origin_[0] = image.x0;
    origin_[1] = image.y0;
    layout_.Width = image.x1 - image.x0;
    layout_.Height = image.y1 - image.y0;
    if (layout_.Width > kLargestSourceSide || layout_.Height > kLargestSourceSide)
      return std::string("Image dimensions exceed internal limits");
    precision_ = image.comps[0].prec;
    for (uint32_t c = 0; c < image.numcomps; ++c) {
      const opj_image_comp_t& comp = image.comps[c];
      if (comp.dx != 1 || comp.dy != 1)
        return "This JPEG 2000 image stores component " + std::to_string(c + 1) +
               " at a lower resolution than the picture, which is not supported: save it without subsampling";
      if (comp.sgnd || comp.prec != precision_ || comp.prec < 1 || comp.prec > 16)
        return "This JPEG 2000 image has signed samples, samples of more than 16 bits or components of "
               "different depths, which are not supported";
    }
    if (colours_.Palette)
      return std::string("This JPEG 2000 image holds palette indices, which are not supported: save it as RGB");
    // The enumerated spaces of the colour box: 16 sRGB, 17 grey, 18 sYCC; none (or a profile) by the count.
    switch (colours_.Enumerated) {
      case 0:
        layout_.Model = image.numcomps >= 3 ? ColourModel::RGB : ColourModel::Grey;
        break;
      case 16:
      case 18:
        layout_.Model = ColourModel::RGB;
        break;
      case 17:
        layout_.Model = ColourModel::Grey;
        break;
      default:
        return "This JPEG 2000 image is in a colour space (enumerated " + std::to_string(colours_.Enumerated) +
               ": CMYK, e-sYCC, CIELab or another) that is not supported";
    }
    sycc_ = colours_.Enumerated == 18;
    const uint32_t colours = static_cast<uint32_t>(ColourSamples(layout_.Model));
    if (image.numcomps < colours) return kNotJp2 + std::string("it has too few components for its colour space");
    // A component after the colours is taken as alpha, as OpenJPEG's own decoder writes it.
    layout_.SamplesPerPixel = static_cast<uint8_t>(std::min<uint32_t>(image.numcomps, colours + 1));
    if (layout_.SamplesPerPixel > colours) {
      layout_.Alpha = colours_.Premultiplied ? AlphaKind::Associated : AlphaKind::Straight;
      layout_.AlphaSample = static_cast<uint8_t>(colours);
    }
    layout_.Sample = precision_ <= 8 ? SampleType::U8 : SampleType::U16;
    layout_.IccProfile = colours_.Profile;

    std::unique_ptr<opj_codestream_info_v2_t, void (*)(opj_codestream_info_v2_t*)> info(
        opj_get_cstr_info(codec_.get()), [](opj_codestream_info_v2_t* i) { opj_destroy_cstr_info(&i); });
    if (!info) return kNotJp2 + std::string("its codestream header cannot be read");
    // Threads pay for themselves on large pictures only, and each keeps memory of its own; OpenJPEG takes
    // them before the header, so the first band starts afresh.
    threaded_ = uint64_t{layout_.Width} * layout_.Height >= (uint64_t{1} << 22);
    tiled_ = uint64_t{info->tw} * info->th > 1;
    tileTop_ = info->ty0;
    tileRows_ = info->tdy;
    tileLeft_ = info->tx0;
    untiledBandRows_ = static_cast<uint32_t>(
        std::min<uint64_t>(layout_.Height, std::max<uint64_t>(kUntiledBandRows, kUntiledBandPixels / layout_.Width)));
    const uint64_t bandRows = std::min(layout_.Height, tiled_ ? tileRows_ : untiledBandRows_);
    const uint64_t pieceColumn = bandRows * image.numcomps * sizeof(OPJ_INT32);
    const uint64_t fits = std::clamp<uint64_t>(kPieceBytes / pieceColumn, 1, layout_.Width);
    pieceWidth_ = static_cast<uint32_t>(tiled_ ? std::min<uint64_t>(std::max<uint64_t>(1, fits / info->tdx) * info->tdx,
                                                                    std::numeric_limits<uint32_t>::max())
                                               : fits);
    // OpenJPEG works on a piece through buffers of its own, about four times its samples (measured on
    // single-tile rows): the band is counted with that.
    const uint64_t bandBytes = layout_.RowBytes() * bandRows +
                               kOpenJpegPieceFactor * std::min<uint64_t>(pieceWidth_, layout_.Width) * pieceColumn;
    if (bandBytes > kLargestJp2Band)
      return "This JPEG 2000 image is decoded " + std::string(tiled_ ? "a row of tiles" : "a band of rows") +
             " at a time, and at " + FormatThousands(layout_.Width) + " pixels wide that takes " +
             FormatThousands(static_cast<int64_t>(bandBytes >> 20)) + " MB, more than the " +
             FormatThousands(static_cast<int64_t>(kLargestJp2Band >> 20)) +
             " MB allowed: save it with smaller tiles (for example opj_compress -t 512,512)";
    if (!tiled_ && uint64_t{layout_.Width} * layout_.Height > kLargestUntiledPixels)
      return "This JPEG 2000 image of " + FormatThousands(layout_.Width) + " x " + FormatThousands(layout_.Height) +
             " pixels is one single tile, which OpenJPEG decodes band by band only while holding all of its coded "
             "data, about 4 MB a megapixel: above " +
             FormatThousands(static_cast<int64_t>(kLargestUntiledPixels >> 20)) +
             " megapixels that is more memory than a band should take. Save it tiled (for example opj_compress -t "
             "1024,1024)";
    return std::nullopt;
  }

  // Decodes the band that holds row, its row of tiles or untiledBandRows_ rows of a single tile, piece by
  // piece into band_.
  bool DecodeBandOf(uint32_t row) {
    uint32_t top = row;
    uint32_t bottom = static_cast<uint32_t>(std::min<uint64_t>(layout_.Height, uint64_t{row} + untiledBandRows_));
    if (tiled_) {
      const uint32_t y = origin_[1] + row;
      const uint32_t tileRow = (y - tileTop_) / tileRows_;
      top = std::max(origin_[1], tileTop_ + tileRow * tileRows_) - origin_[1];
      bottom = std::min<uint64_t>(uint64_t{tileTop_} + uint64_t{tileRow + 1} * tileRows_ - origin_[1], layout_.Height);
    }
    band_.resize(layout_.RowBytes() * (bottom - top));
    const uint32_t right = origin_[0] + layout_.Width;
    for (uint32_t left = origin_[0]; left < right;) {
      // Pieces of a tiled codestream end on the tiles' grid.
      const uint32_t end = static_cast<uint32_t>(
          std::min<uint64_t>(right, tiled_ ? tileLeft_ + (uint64_t{(left - tileLeft_) / pieceWidth_} + 1) * pieceWidth_
                                           : uint64_t{left} + pieceWidth_));
      // OpenJPEG decodes several areas with one codec only from a single tile: each piece of tiles starts afresh.
      if (((tiled_ && decodedOnce_) || (!decodedOnce_ && threaded_)) && !StartDecoding()) return false;
      decodedOnce_ = true;
      const auto at = [](uint32_t v) { return static_cast<OPJ_INT32>(v); };
      if (!opj_set_decode_area(codec_.get(), header_.get(), at(left), at(origin_[1] + top), at(end),
                               at(origin_[1] + bottom)) ||
          !opj_decode(codec_.get(), stream_.get(), header_.get()) || header_->numcomps < layout_.SamplesPerPixel)
        return false;
      for (uint32_t c = 0; c < layout_.SamplesPerPixel; ++c) {
        const opj_image_comp_t& comp = header_->comps[c];
        if (comp.data == nullptr || comp.w != end - left || comp.h != bottom - top) return false;
      }
      Pack(left - origin_[0], end - left, bottom - top);
      left = end;
    }
    bandTop_ = top;
    bandRows_ = bottom - top;
    return true;
  }

  // The decoded piece, width pixels from column on, into the band's samples.
  void Pack(uint32_t column, uint32_t width, uint32_t rows) {
    const uint32_t samples = layout_.SamplesPerPixel;
    const int32_t top = (1 << precision_) - 1;
    // Depths other than 8 and 16 bits are widened to the sample type's range.
    const uint32_t typeTop = layout_.Sample == SampleType::U8 ? 255 : 65535;
    const bool exact = precision_ == 8 || precision_ == 16;
    for (uint32_t r = 0; r < rows; ++r) {
      uint8_t* out = band_.data() + r * layout_.RowBytes() + std::size_t{column} * layout_.PixelBytes();
      const int32_t* planes[4] = {};
      for (uint32_t c = 0; c < samples; ++c) planes[c] = header_->comps[c].data + std::size_t{r} * width;
      for (uint32_t x = 0; x < width; ++x) {
        int32_t values[4];
        for (uint32_t c = 0; c < samples; ++c) values[c] = std::clamp(planes[c][x], 0, top);
        if (sycc_) SyccToRgb(1 << (precision_ - 1), top, values[0], values[1], values[2], values);
        for (uint32_t c = 0; c < samples; ++c) {
          const uint32_t v = exact ? static_cast<uint32_t>(values[c])
                                   : (static_cast<uint32_t>(values[c]) * typeTop + static_cast<uint32_t>(top) / 2) /
                                         static_cast<uint32_t>(top);
          if (layout_.Sample == SampleType::U8) {
            out[std::size_t{x} * samples + c] = static_cast<uint8_t>(v);
          } else {
            const auto wide = static_cast<uint16_t>(v);
            std::memcpy(out + (std::size_t{x} * samples + c) * 2, &wide, 2);
          }
        }
      }
    }
  }

  std::string path_;
  OPJ_CODEC_FORMAT format_ = OPJ_CODEC_UNKNOWN;
  Stream stream_;
  Codec codec_;
  Image header_;               // the main header, and once decoded, a piece's samples
  std::vector<uint8_t> band_;  // the band's rows as the layout says
  std::string message_;        // OpenJPEG's last error
  std::string problem_;
  ColourBoxes colours_;
  RowLayout layout_;
  uint32_t precision_ = 8;
  bool sycc_ = false;
  bool tiled_ = false;
  bool threaded_ = false;
  uint32_t tileTop_ = 0;
  uint32_t tileRows_ = 1;
  uint32_t tileLeft_ = 0;
  uint32_t pieceWidth_ = 1;  // pixels decoded at a time
  uint32_t origin_[2] = {};  // of the picture on the reference grid
  uint32_t bandTop_ = 0;     // the band's first row
  uint32_t bandRows_ = 0;
  uint32_t untiledBandRows_ = kUntiledBandRows;  // of a single tile
  bool decodedOnce_ = false;
  bool failed_ = false;
};

}  // namespace

void ProbeJp2File(TFileInfo& info, MessageSink& messages) {
  ProbeByOpening(info, skJp2, OpenRows<Jp2Rows>, messages);
  ColourBoxes boxes;
  std::string problem;
  if (info.Valid && CodecOf(info.FileName, boxes, problem)) info.Density = boxes.Density;
}

std::unique_ptr<RowReader> OpenJp2Reader(const TFileInfo& info, const std::string& path, MessageSink& messages) {
  return OpenAsProbed(info, path, OpenRows<Jp2Rows>, messages);
}

}  // namespace pyratile
