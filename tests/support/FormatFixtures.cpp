/*
 * Makes image files with known pixels for tests to read back: samples handed to ImageMagick's
 * convert, PNG and JPEG through libpng and libjpeg, and Photoshop bytes put together in memory.
 * The two library writers share one shape: the rows are built first, then a trapped function sets
 * a jump point and writes the file, returning false on a library error, and its caller reports
 * that to GoogleTest and frees the library's state. The Photoshop builders append big-endian
 * fields and do not check them, so a test can give wrong ones.
 */
#include "tests/support/FormatFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>

#include "imaging/JpegErrorTrap.h"

namespace pyratile::testing {

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Appends the low size bytes of value, highest first: 0x0102 with size 2 starts at shift 8 and
// gives 01, then 02. Higher bytes are dropped silently.
void AppendBigEndian(std::vector<uint8_t>& bytes, uint64_t value, int size) {
  for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

void Append16(std::vector<uint8_t>& bytes, uint16_t value) { AppendBigEndian(bytes, value, 2); }

// Meant for an input colour space: whatever is neither grey nor RGB counts as four components,
// which fits CMYK.
int ComponentsOf(J_COLOR_SPACE space) { return space == JCS_GRAYSCALE ? 1 : space == JCS_RGB ? 3 : 4; }

// The stored form of an 8-bit value at the given depth.
uint32_t AtDepth(uint8_t value, int bits) { return bits == 16 ? Wide16(value) : value >> (8 - bits); }

}  // namespace

void ConvertSamples(const std::string& scratch, uint32_t width, uint32_t height, int bits,
                    const std::string& inputFormat, const PixelFunction& pixels, const std::string& options,
                    const std::string& output) {
  const int channels = inputFormat == "gray" ? 1 : inputFormat == "rgb" ? 3 : 4;
  std::vector<uint8_t> bytes;
  for (uint32_t y = 0; y < height; ++y) {
    // Sixteen-bit samples go out high byte first, which must agree with "-endian MSB" in the
    // command below.
    const auto row = ExpectedRow(pixels, y, width, channels, bits, true);
    bytes.insert(bytes.end(), row.begin(), row.end());
  }
  const std::string samples = scratch + "/samples." + inputFormat;
  WriteBytes(samples, bytes);
  // The samples have no header, so size, depth and format must come before the input name; the
  // caller's options come after it and act on the picture already read.
  const std::string command = "convert -size " + std::to_string(width) + "x" + std::to_string(height) + " -depth " +
                              std::to_string(bits) + " -endian MSB " + inputFormat + ":" + samples + " " + options +
                              " " + output + " 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

namespace {

// What libpng writes, prepared before any libpng call so that its error jump skips no destructor.
struct PngContent {
  std::vector<png_color> Colours;
  std::vector<std::vector<uint8_t>> Rows;  // one sample (or index) per byte, or two big-endian bytes at 16 bits
  std::vector<png_bytep> Pointers;
};

// Colours fills only for palette images, where the key is the colour without its alpha: pixels
// that differ in alpha alone share one entry.
PngContent PreparePng(const PngOptions& options, const PixelFunction& pixels) {
  PngContent content;
  std::map<uint32_t, uint8_t> indexes;
  content.Rows.resize(options.Height);
  for (uint32_t y = 0; y < options.Height; ++y) {
    for (uint32_t x = 0; x < options.Width; ++x) {
      const Rgba8 p = pixels(x, y);
      const uint32_t key = uint32_t{p.R} << 16 | uint32_t{p.G} << 8 | p.B;
      // The index is the palette's size before the colour is added, so the first new colour gets 0
      // and the next 1. emplace reports true only for a key not seen yet, which keeps repeated
      // colours out of the palette.
      if (options.ColourType == PNG_COLOR_TYPE_PALETTE &&
          indexes.emplace(key, static_cast<uint8_t>(content.Colours.size())).second)
        content.Colours.push_back({p.R, p.G, p.B});
      const auto at = [&](uint8_t value) { return AtDepth(value, options.Bits); };
      std::vector<uint32_t> samples;
      switch (options.ColourType) {
        case PNG_COLOR_TYPE_PALETTE:
          samples = {indexes.at(key)};
          break;
        case PNG_COLOR_TYPE_GRAY:
          samples = {at(p.R)};
          break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
          samples = {at(p.R), at(p.A)};
          break;
        case PNG_COLOR_TYPE_RGB:
          samples = {at(p.R), at(p.G), at(p.B)};
          break;
        default:
          samples = {at(p.R), at(p.G), at(p.B), at(p.A)};
          break;
      }
      for (const uint32_t sample : samples) {
        if (options.Bits == 16) content.Rows[y].push_back(static_cast<uint8_t>(sample >> 8));
        content.Rows[y].push_back(static_cast<uint8_t>(sample));
      }
    }
  }
  // A palette of 4-bit indexes holds at most 1 << 4 = 16 colours. Other colour types leave Colours
  // empty and pass.
  EXPECT_LE(content.Colours.size(), std::size_t{1} << options.Bits) << "too many colours for the palette";
  for (auto& row : content.Rows) content.Pointers.push_back(row.data());
  return content;
}

// A libpng error jumps back to the setjmp, which then returns non-zero and gives false. The jump
// runs no destructors, so keep objects that own memory out of this function; content belongs to
// the caller.
bool WritePngTrapped(png_structp png, png_infop info, std::FILE* file, const PngOptions& options, PngContent& content) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, options.Width, options.Height, options.Bits, options.ColourType,
               options.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!content.Colours.empty())
    png_set_PLTE(png, info, content.Colours.data(), static_cast<int>(content.Colours.size()));
  if (options.Gamma != 0) png_set_gAMA(png, info, options.Gamma);
  if (!options.IccProfile.empty()) {
    png_set_iCCP(png, info, "fixture", PNG_COMPRESSION_TYPE_BASE, options.IccProfile.data(),
                 static_cast<png_uint_32>(options.IccProfile.size()));
  }
  png_write_info(png, info);
  // The rows hold one sample per byte; this has libpng pack them, so eight 1-bit samples become
  // one byte in the file.
  if (options.Bits < 8) png_set_packing(png);
  png_write_image(png, content.Pointers.data());
  png_write_end(png, nullptr);
  return true;
}

bool WriteJpegTrapped(jpeg_compress_struct& info, JpegErrorTrap& trap, std::FILE* file, const JpegOptions& options,
                      std::vector<JSAMPROW>& rows) {
  // The error handler and the jump point must both be in place before jpeg_create_compress, which
  // can already fail.
  info.err = InstallJpegErrorTrap(trap);
  if (setjmp(trap.Jump)) return false;
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = options.Width;
  info.image_height = options.Height;
  info.input_components = ComponentsOf(options.Input);
  info.in_color_space = options.Input;
  jpeg_set_defaults(&info);
  // The defaults choose a stored colour space from the input's, so the wanted one is set after
  // them. This call also resets the components' sampling factors, so the loop that sets them to 1
  // has to follow it.
  jpeg_set_colorspace(&info, options.Stored);
  jpeg_set_quality(&info, 100, TRUE);
  for (int c = 0; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  if (options.Progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  // Extra markers belong between jpeg_start_compress and the first scanline; libjpeg refuses them
  // at other times.
  if (!options.IccProfile.empty())
    jpeg_write_icc_profile(&info, options.IccProfile.data(), static_cast<unsigned>(options.IccProfile.size()));
  if (options.Orientation != 0) {
    // "Exif\0\0", a big-endian TIFF header, and a first IFD of one entry: Orientation, SHORT, 1 value.
    const auto high = static_cast<JOCTET>(options.Orientation >> 8), low = static_cast<JOCTET>(options.Orientation);
    // The offset 8 counts from "MM". A SHORT fills only the first half of the entry's four-byte
    // value field, so orientation 6 is stored as 0, 6, 0, 0; the last four zeros say that no
    // further IFD follows.
    const JOCTET exif[] = {'E',  'x',  'i', 'f', 0, 0, 'M', 'M', 0,    42,  0, 0, 0, 8, 0, 1,
                           0x01, 0x12, 0,   3,   0, 0, 0,   1,   high, low, 0, 0, 0, 0, 0, 0};
    jpeg_write_marker(&info, JPEG_APP0 + 1, exif, sizeof exif);
  }
  jpeg_write_scanlines(&info, rows.data(), options.Height);
  jpeg_finish_compress(&info);
  return true;
}

}  // namespace

// When the file cannot be opened, ASSERT_TRUE leaves this function only, and the calling test goes
// on.
void WritePng(const std::string& path, const PngOptions& options, const PixelFunction& pixels) {
  PngContent content = PreparePng(options, pixels);
  const FileHandle file(std::fopen(path.c_str(), "wb"));
  ASSERT_TRUE(file) << path;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  EXPECT_TRUE(WritePngTrapped(png, info, file.get(), options, content)) << "libpng cannot write " << path;
  png_destroy_write_struct(&png, &info);
}

void WriteJpeg(const std::string& path, const JpegOptions& options, const PixelFunction& pixels) {
  const int components = ComponentsOf(options.Input);
  std::vector<std::vector<uint8_t>> rows;
  std::vector<JSAMPROW> pointers;
  for (uint32_t y = 0; y < options.Height; ++y)
    rows.push_back(ExpectedRow(pixels, y, options.Width, components, 8, false));
  for (auto& row : rows) pointers.push_back(row.data());
  const FileHandle file(std::fopen(path.c_str(), "wb"));
  ASSERT_TRUE(file) << path;
  // Zeroed so that jpeg_destroy_compress finds a null memory manager and does nothing if creation
  // failed early. The trap must outlive info, which points to it.
  jpeg_compress_struct info{};
  JpegErrorTrap trap;
  EXPECT_TRUE(WriteJpegTrapped(info, trap, file.get(), options, pointers)) << trap.Message;
  jpeg_destroy_compress(&info);
}

std::vector<uint8_t> PsdResource(uint16_t id, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes = {'8', 'B', 'I', 'M'};
  Append16(bytes, id);
  bytes.insert(bytes.end(), {0, 0});  // empty name, padded to two bytes
  AppendBigEndian(bytes, data.size(), 4);
  bytes.insert(bytes.end(), data.begin(), data.end());
  // Blocks are padded to an even length, but the length field counts the data alone: 3 bytes of
  // data are recorded as 3 and followed by one zero, 16 bytes in all.
  if (data.size() % 2 == 1) bytes.push_back(0);
  return bytes;
}

// The header takes 26 bytes. With no resources or image data, a version 1 file comes to 40 bytes.
std::vector<uint8_t> PsdBytes(const PsdParts& parts) {
  std::vector<uint8_t> bytes = {'8', 'B', 'P', 'S'};
  Append16(bytes, parts.Version);
  AppendBigEndian(bytes, 0, 6);  // reserved
  Append16(bytes, parts.Channels);
  AppendBigEndian(bytes, parts.Height, 4);
  AppendBigEndian(bytes, parts.Width, 4);
  Append16(bytes, parts.Depth);
  Append16(bytes, parts.Mode);
  AppendBigEndian(bytes, 0, 4);  // colour mode data
  AppendBigEndian(bytes, parts.Resources.size(), 4);
  bytes.insert(bytes.end(), parts.Resources.begin(), parts.Resources.end());
  // The length of this section is 8 bytes wide in version 2 and 4 otherwise.
  AppendBigEndian(bytes, 0, parts.Version == 2 ? 8 : 4);  // layers and masks
  Append16(bytes, parts.Compression);
  bytes.insert(bytes.end(), parts.ImageData.begin(), parts.ImageData.end());
  return bytes;
}

}  // namespace pyratile::testing
