#include "source/PngReader.h"

#include <lcms2.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "source/ProbedRows.h"
#include "source/VelmarUtils.h"

namespace pyratile {

namespace {

constexpr const char* kNotPng = "The file cannot be opened as a PNG image: ";
constexpr std::size_t kFileBufferSize = 1 << 20;
// Deflate's best case: 258 bytes from a match coded in two bits. No PNG holds more image data than this
// many times its size, plus a little for the stream's own header and first literals.
constexpr uint64_t kLargestInflation = 1032;
constexpr uint64_t kInflationSlack = 1024;

uint64_t Megabytes(uint64_t bytes) { return (bytes + (1 << 20) - 1) >> 20; }

// Far beyond any real profile; a chunk that inflates past it is taken as damaged.
constexpr std::size_t kMaxProfileBytes = std::size_t{64} << 20;

// The profile of an iCCP chunk's data (keyword, nul, compression method, zlib stream); a few bytes that
// no profile can be read from when the data is damaged, so that the colour stage says so.
std::vector<uint8_t> InflateProfile(const png_byte* data, std::size_t size) {
  const auto* keywordEnd = static_cast<const png_byte*>(std::memchr(data, 0, std::min<std::size_t>(size, 80)));
  const std::vector<uint8_t> damaged(1, 0);
  if (keywordEnd == nullptr || keywordEnd + 2 > data + size || keywordEnd[1] != 0) return damaged;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return damaged;
  stream.next_in = const_cast<Bytef*>(keywordEnd + 2);
  stream.avail_in = static_cast<uInt>(data + size - (keywordEnd + 2));
  std::vector<uint8_t> profile;
  int status = Z_OK;
  while (status == Z_OK && profile.size() < kMaxProfileBytes) {
    const std::size_t done = profile.size();
    profile.resize(done + (std::size_t{1} << 16));
    stream.next_out = profile.data() + done;
    stream.avail_out = static_cast<uInt>(profile.size() - done);
    status = inflate(&stream, Z_NO_FLUSH);
    profile.resize(profile.size() - stream.avail_out);
  }
  inflateEnd(&stream);
  return status == Z_STREAM_END ? profile : damaged;
}

bool Near(double a, double b, double tolerance) { return std::abs(a - b) <= tolerance; }

// What gAMA and cHRM say, as a profile; none where they describe sRGB as its writers round it (gAMA
// 0.45455, cHRM of sRGB or absent), which PNG writers store beside an sRGB chunk or in its place.
std::vector<uint8_t> GammaProfile(png_structp png, png_infop info, bool grey) {
  double gamma = 0;
  png_get_gAMA(png, info, &gamma);
  if (!(gamma > 0.01 && gamma < 100)) return {};
  cmsCIExyY white{0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  bool srgbPrimaries = true;
  if (png_get_valid(png, info, PNG_INFO_cHRM)) {
    png_get_cHRM(png, info, &white.x, &white.y, &primaries.Red.x, &primaries.Red.y, &primaries.Green.x,
                 &primaries.Green.y, &primaries.Blue.x, &primaries.Blue.y);
    const double given[8] = {white.x,           white.y,           primaries.Red.x,  primaries.Red.y,
                             primaries.Green.x, primaries.Green.y, primaries.Blue.x, primaries.Blue.y};
    const double srgb[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
    for (int i = 0; i < 8; ++i) srgbPrimaries = srgbPrimaries && Near(given[i], srgb[i], 0.001);
  }
  if (srgbPrimaries && Near(gamma, 1 / 2.2, 0.0005)) return {};
  // gAMA gives the exponent that encoded the samples; the profile's curve decodes them.
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1 / gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = grey ? cmsCreateGrayProfile(&white, curve) : cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  std::vector<uint8_t> bytes;
  cmsUInt32Number size = 0;
  if (profile != nullptr && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
  }
  if (profile != nullptr) cmsCloseProfile(profile);
  return bytes;
}

// libpng reports errors through a handler that must not return: it jumps back to the setjmp of the call in
// progress. The functions holding that setjmp keep only trivially destructible locals.
class PngRows final : public RowReader {
 public:
  ~PngRows() override { png_destroy_read_struct(&png_, &info_, nullptr); }

  // Reads the chunks before the image data; the problem for the user when that fails.
  std::optional<std::string> Open(const std::string& path) {
    path_ = path;
    input_ = OpenForReading(path, kFileBufferSize);
    if (!input_.File) return kNotPng + std::string(std::strerror(errno));
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, JumpOnError, [](png_structp, png_const_charp) {});
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (info_ == nullptr) return kNotPng + std::string("no memory");
    if (!ReadHeader()) return problem_.empty() ? kNotPng + std::string(message_) : problem_;
    if (interlaced_ && layout_.RowBytes() * layout_.Height > kWholeImageBudget) {
      return "This PNG image is interlaced, so it can only be read whole, and its " +
             FormatThousands(static_cast<int64_t>(Megabytes(layout_.RowBytes() * layout_.Height))) + " MB exceed the " +
             FormatThousands(static_cast<int64_t>(Megabytes(kWholeImageBudget))) +
             " MB allowed for that: save it without interlacing";
    }
    return std::nullopt;
  }

  const RowLayout& Layout() const override { return layout_; }

  std::size_t ReadRow(uint32_t row, uint8_t* out) override {
    if (failed_ || row >= layout_.Height) return 0;
    if (interlaced_) {
      failed_ = row == 0 && !DecodeWhole();
      if (!failed_) std::memcpy(out, whole_.data() + row * layout_.RowBytes(), layout_.RowBytes());
    } else {
      failed_ = !ReadNextRow(out);
    }
    return failed_ ? 0 : layout_.RowBytes();
  }

 private:
  [[noreturn]] static void JumpOnError(png_structp png, png_const_charp message) {
    auto* rows = static_cast<PngRows*>(png_get_error_ptr(png));
    std::snprintf(rows->message_, sizeof rows->message_, "%s", message);
    png_longjmp(png, 1);
  }

  // Sets the expansions and fills the layout from the result.
  bool ReadHeader() {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_init_io(png_, input_.File.get());
    // libpng's default caps the size at a million pixels a side; the window applies its own limits.
    png_set_user_limits(png_, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // The profile is kept as it is, so that one that does not fit the image is left out by the colour
    // stage with a word to the user, as for every other format, and not silently by libpng.
    static constexpr png_byte kIccp[] = "iCCP";
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_ALWAYS, kIccp, 1);
    png_read_info(png_, info_);
    if (!HeaderFitsFile()) return false;
    const int storedType = png_get_color_type(png_, info_);
    if (png_get_valid(png_, info_, PNG_INFO_tRNS)) {
      // The transparent colour or the palette's alphas become an alpha sample (a palette its colours).
      png_set_tRNS_to_alpha(png_);
    } else if (png_get_bit_depth(png_, info_) < 8) {
      if (storedType == PNG_COLOR_TYPE_PALETTE) png_set_packing(png_);  // one index per byte
      if (storedType == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(png_);
    }
    if (png_get_bit_depth(png_, info_) == 16 && std::endian::native == std::endian::little) png_set_swap(png_);
    interlaced_ = png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE;
    if (interlaced_) png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);
    const int colourType = png_get_color_type(png_, info_);
    layout_.Width = png_get_image_width(png_, info_);
    layout_.Height = png_get_image_height(png_, info_);
    layout_.Sample = png_get_bit_depth(png_, info_) == 16 ? SampleType::U16 : SampleType::U8;
    layout_.SamplesPerPixel = png_get_channels(png_, info_);
    layout_.Model = colourType == PNG_COLOR_TYPE_PALETTE  ? ColourModel::Palette
                    : (colourType & PNG_COLOR_MASK_COLOR) ? ColourModel::RGB
                                                          : ColourModel::Grey;
    if (colourType & PNG_COLOR_MASK_ALPHA) {
      layout_.Alpha = AlphaKind::Straight;
      layout_.AlphaSample = static_cast<uint8_t>(layout_.SamplesPerPixel - 1);
    }
    png_colorp palette = nullptr;
    int colours = 0;
    if (png_get_PLTE(png_, info_, &palette, &colours) == PNG_INFO_PLTE && layout_.Model == ColourModel::Palette) {
      for (int i = 0; i < colours; ++i) {
        layout_.Palette.push_back({static_cast<uint16_t>(palette[i].red * 257),
                                   static_cast<uint16_t>(palette[i].green * 257),
                                   static_cast<uint16_t>(palette[i].blue * 257)});
      }
    }
    // The colour chunks in the order PNG ranks them: iCCP, then sRGB (the samples as they are), then
    // gAMA with cHRM.
    png_unknown_chunkp chunks = nullptr;
    const int chunkCount = png_get_unknown_chunks(png_, info_, &chunks);
    for (int i = 0; i < chunkCount && layout_.IccProfile.empty(); ++i)
      if (std::memcmp(chunks[i].name, kIccp, 4) == 0)
        layout_.IccProfile = InflateProfile(chunks[i].data, chunks[i].size);
    if (layout_.IccProfile.empty() && !png_get_valid(png_, info_, PNG_INFO_sRGB) &&
        png_get_valid(png_, info_, PNG_INFO_gAMA))
      layout_.IccProfile = GammaProfile(png_, info_, layout_.Model == ColourModel::Grey);
    return true;
  }

  // libpng allocates rows of the full width once the expansions are set. Before that, a header that no
  // file of this size could back, or larger than a source may be, sets problem_.
  bool HeaderFitsFile() {
    const uint32_t width = png_get_image_width(png_, info_);
    const uint32_t height = png_get_image_height(png_, info_);
    if (width > kLargestSourceSide || height > kLargestSourceSide) {
      problem_ = "Image dimensions exceed internal limits";
      return false;
    }
    const uint64_t bitsPerPixel = uint64_t{png_get_bit_depth(png_, info_)} * png_get_channels(png_, info_);
    const uint64_t filteredBytes = ((uint64_t{width} * bitsPerPixel + 7) / 8 + 1) * height;
    const int64_t fileSize = std::max<int64_t>(GetFileSize64(path_), 0);
    if (filteredBytes <= static_cast<uint64_t>(fileSize) * kLargestInflation + kInflationSlack) return true;
    problem_ = "The PNG file " + ShownPath(path_) + " is damaged or cut short: its header describes " +
               FormatThousands(width) + " x " + FormatThousands(height) + " pixels, which its " +
               FormatThousands(fileSize) + " bytes cannot hold";
    return false;
  }

  bool ReadNextRow(uint8_t* out) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_read_row(png_, out, nullptr);
    return true;
  }

  bool ReadWhole(png_bytepp rows) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_read_image(png_, rows);
    return true;
  }

  bool DecodeWhole() {
    std::vector<png_bytep> rows;
    try {
      whole_.resize(layout_.RowBytes() * layout_.Height);
      rows.resize(layout_.Height);
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (uint32_t y = 0; y < layout_.Height; ++y) rows[y] = whole_.data() + y * layout_.RowBytes();
    return ReadWhole(rows.data());
  }

  std::string path_;
  BufferedFile input_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  char message_[256] = {};
  std::string problem_;  // why the header is refused before libpng reads on
  RowLayout layout_;
  bool interlaced_ = false;
  bool failed_ = false;         // libpng's state is undefined after an error: no further call may reach it
  std::vector<uint8_t> whole_;  // every row of an interlaced image, once decoded
};

}  // namespace

void ProbePngFile(TFileInfo& info, MessageSink& messages) { ProbeByOpening(info, skPng, OpenRows<PngRows>, messages); }

std::unique_ptr<RowReader> OpenPngReader(const TFileInfo& info, const std::string& path, MessageSink& messages) {
  return OpenAsProbed(info, path, OpenRows<PngRows>, messages);
}

}  // namespace pyratile
