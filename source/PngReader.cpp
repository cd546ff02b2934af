#include "source/PngReader.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "source/VelmarUtils.h"

namespace pyratile {

namespace {

constexpr const char* kNotPng = "The file cannot be opened as a PNG image: ";
constexpr std::size_t kFileBufferSize = 1 << 20;

uint64_t Megabytes(uint64_t bytes) { return (bytes + (1 << 20) - 1) >> 20; }

}  // namespace

// libpng reports errors through a handler that must not return: it jumps back to the setjmp of the call in
// progress. The functions holding that setjmp keep only trivially destructible locals.
struct PngRowReader::State {
  BufferedFile Input;
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  char Message[256] = {};
  PngDescription Shape;
  std::vector<uint8_t> Whole;  // every row of an interlaced image, once decoded
  uint32_t NextRow = 0;
  bool Failed = false;  // libpng's state is undefined after an error: no further call may reach it

  ~State() { png_destroy_read_struct(&Png, &Info, nullptr); }

  [[noreturn]] static void JumpOnError(png_structp png, png_const_charp message) {
    auto* state = static_cast<State*>(png_get_error_ptr(png));
    std::snprintf(state->Message, sizeof state->Message, "%s", message);
    png_longjmp(png, 1);
  }

  // Reads the chunks before the image data and sets the expansions; Shape is filled from the result.
  bool ReadHeader() {
    if (setjmp(png_jmpbuf(Png))) return false;
    png_init_io(Png, Input.File.get());
    // libpng's default caps the size at a million pixels a side; the window applies its own limits.
    png_set_user_limits(Png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(Png, Info);
    const int colourType = png_get_color_type(Png, Info);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(Png);
    if (colourType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(Png, Info) < 8) png_set_expand_gray_1_2_4_to_8(Png);
    Shape.Interlaced = png_get_interlace_type(Png, Info) != PNG_INTERLACE_NONE;
    if (Shape.Interlaced) png_set_interlace_handling(Png);
    png_read_update_info(Png, Info);
    Shape.Width = png_get_image_width(Png, Info);
    Shape.Height = png_get_image_height(Png, Info);
    Shape.Bits = png_get_bit_depth(Png, Info);
    Shape.Channels = png_get_channels(Png, Info);
    return true;
  }

  std::size_t RowBytes() const { return std::size_t{Shape.Width} * Shape.Channels * (Shape.Bits / 8); }

  bool ReadNextRow(uint8_t* out) {
    if (setjmp(png_jmpbuf(Png))) return false;
    png_read_row(Png, out, nullptr);
    return true;
  }

  bool ReadWhole(png_bytepp rows) {
    if (setjmp(png_jmpbuf(Png))) return false;
    png_read_image(Png, rows);
    return true;
  }

  bool DecodeWhole() {
    std::vector<png_bytep> rows;
    try {
      Whole.resize(RowBytes() * Shape.Height);
      rows.resize(Shape.Height);
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (uint32_t y = 0; y < Shape.Height; ++y) rows[y] = Whole.data() + y * RowBytes();
    return ReadWhole(rows.data());
  }
};

PngRowReader::PngRowReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
PngRowReader::~PngRowReader() = default;

std::unique_ptr<PngRowReader> PngRowReader::Open(const std::string& path, std::string& problem) {
  auto state = std::make_unique<State>();
  State& s = *state;
  s.Input = OpenForReading(path, kFileBufferSize);
  s.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, State::JumpOnError, [](png_structp, png_const_charp) {});
  if (s.Png != nullptr) s.Info = png_create_info_struct(s.Png);
  if (!s.Input.File || s.Info == nullptr) {
    problem = std::string(kNotPng) + (s.Input.File ? "no memory" : std::strerror(errno));
    return nullptr;
  }
  if (!s.ReadHeader()) {
    problem = std::string(kNotPng) + s.Message;
    return nullptr;
  }
  if (s.Shape.Bits != 8 && s.Shape.Bits != 16) {
    problem = "The image must be 8 or 16 bits";
    return nullptr;
  }
  if (s.Shape.Interlaced && s.RowBytes() * s.Shape.Height > kWholeImageBudget) {
    problem = "This PNG image is interlaced, so it can only be read whole, and its " +
              FormatThousands(static_cast<int64_t>(Megabytes(s.RowBytes() * s.Shape.Height))) +
              " MB exceed the " + FormatThousands(static_cast<int64_t>(Megabytes(kWholeImageBudget))) +
              " MB allowed for that: save it without interlacing";
    return nullptr;
  }
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (png_get_iCCP(s.Png, s.Info, &name, &compression, &profile, &length) == PNG_INFO_iCCP)
    s.Shape.IccProfile.assign(profile, profile + length);
  return std::make_unique<PngRowReader>(std::move(state));
}

const PngDescription& PngRowReader::Description() const { return state_->Shape; }

bool PngRowReader::ReadRow(uint8_t* out) {
  State& s = *state_;
  if (s.Failed || s.NextRow >= s.Shape.Height) return false;
  const uint32_t row = s.NextRow++;
  if (s.Shape.Interlaced) {
    s.Failed = row == 0 && !s.DecodeWhole();
    if (!s.Failed) std::memcpy(out, s.Whole.data() + row * s.RowBytes(), s.RowBytes());
  } else {
    s.Failed = !s.ReadNextRow(out);
  }
  return !s.Failed;
}

}  // namespace pyratile
