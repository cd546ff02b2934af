/*
 * Writes small image files for tests and computes the bytes a reader should return for them, both
 * from one pixel function, so file and expectation share a source. KRO and RAW go through
 * WriteRows, which appends the output of ExpectedRow to an optional header. For TIFF, WriteTiff
 * sets the tags, builds a palette if one is needed, has PackPlanes lay out the whole image in
 * memory and lets WriteStrips or WriteTiles cut it up for libtiff. The folder helpers read results
 * back for comparison, and ScratchFolder owns the directory that holds a test's files.
 */
#include "tests/support/SourceFixtures.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pyratile::testing {

Rgba8 TestPattern(uint32_t x, uint32_t y) {
  // Each sum wraps modulo 256 in the cast. Pixel (10, 2) gives R = 70 + 6 + 1 = 77, G = 74, B =
  // 167 and A = 36.
  return Rgba8{static_cast<uint8_t>(x * 7 + y * 3 + 1), static_cast<uint8_t>(x * 5 + y * 11 + 2),
               static_cast<uint8_t>(x * 13 + y * 17 + 3), static_cast<uint8_t>(x * 3 + y + 4)};
}

Rgba8 FlatBandThenNoise(uint32_t x, uint32_t y) {
  if (y < 256) return {90, 120, 150, 255};
  // The unsigned products wrap modulo 2^32 by definition, so the noise is the same on every run
  // and platform.
  const auto noise = static_cast<uint8_t>((x * 2654435761u ^ y * 40503u) >> 13);
  return {noise, static_cast<uint8_t>(noise * 7), static_cast<uint8_t>(noise * 13), 255};
}

RgbImage Picture(uint32_t width, uint32_t height, const PixelFunction& pixels) {
  RgbImage image = MakeCanvas(width, height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const Rgba8 pixel = pixels(x, y);
      uint8_t* out = image.Row(y) + std::size_t{x} * 3;
      out[0] = pixel.R;
      out[1] = pixel.G;
      out[2] = pixel.B;
    }
  return image;
}

// For 0x12 the complement is 0xED, so the sample is 0x12ED. The inner cast drops the bits that
// integer promotion sets above the low byte, which would otherwise overwrite the high one.
uint16_t Wide16(uint8_t value) { return static_cast<uint16_t>(value << 8 | static_cast<uint8_t>(~value)); }

namespace {

uint8_t SampleOf(const Rgba8& pixel, int index) {
  switch (index) {
    case 0:
      return pixel.R;
    case 1:
      return pixel.G;
    case 2:
      return pixel.B;
    default:
      return pixel.A;
  }
}

// Any depth other than 8 is stored as two bytes. The order is chosen by hand, so it doesn't depend
// on the host: 0x12 becomes 12 ED when big-endian and ED 12 otherwise.
void AppendSample(std::vector<uint8_t>& bytes, uint8_t value, int bits, bool bigEndian16) {
  if (bits == 8) {
    bytes.push_back(value);
    return;
  }
  const uint16_t wide = Wide16(value);
  const uint8_t high = static_cast<uint8_t>(wide >> 8);
  const uint8_t low = static_cast<uint8_t>(wide);
  bytes.push_back(bigEndian16 ? high : low);
  bytes.push_back(bigEndian16 ? low : high);
}

void AppendBigEndian32(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// bytes comes in holding the file's header, or nothing, and is taken by value so that the rows can
// be appended to it.
void WriteRows(const std::string& path, std::vector<uint8_t> bytes, uint32_t width, uint32_t height, int channels,
               int bits, bool bigEndian16, const PixelFunction& pixels) {
  for (uint32_t y = 0; y < height; ++y) {
    const auto row = ExpectedRow(pixels, y, width, channels, bits, bigEndian16);
    bytes.insert(bytes.end(), row.begin(), row.end());
  }
  WriteBytes(path, bytes);
}

}  // namespace

std::vector<uint8_t> ExpectedRow(const PixelFunction& pixels, uint32_t y, uint32_t width, int channels, int bits,
                                 bool bigEndian16) {
  std::vector<uint8_t> row;
  // Widened before multiplying, so that a wide row isn't computed in 32 bits.
  row.reserve(static_cast<std::size_t>(width) * channels * (bits / 8));
  for (uint32_t x = 0; x < width; ++x) {
    const Rgba8 pixel = pixels(x, y);
    for (int sample = 0; sample < channels; ++sample) AppendSample(row, SampleOf(pixel, sample), bits, bigEndian16);
  }
  return row;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed ASSERT leaves only this function; the caller carries on unless it checks for the
  // failure itself.
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// A file that can't be opened reads as an empty vector with no failure recorded, so a caller that
// needs the file must check the size.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

FileTree FilesBelow(const std::string& folder) {
  FileTree files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // Folders are walked but not listed, so an empty folder leaves no trace in the tree.
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), folder).string()] = ReadBytes(entry.path());
  }
  return files;
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no specified order; sorting lets a test compare the result with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

void ExpectSameFiles(const FileTree& one, const FileTree& other) {
  for (const auto& [path, bytes] : one) {
    const auto found = other.find(path);
    if (found == other.end())
      ADD_FAILURE() << path << " only in the first";
    else if (found->second != bytes)
      ADD_FAILURE() << path << " differs";
  }
  // The first loop has already compared the shared paths, so this one looks only for paths missing
  // from the first tree and no file is reported twice.
  for (const auto& [path, bytes] : other) {
    if (!one.contains(path)) ADD_FAILURE() << path << " only in the second";
  }
}

std::vector<uint8_t> KroHeaderBytes(const KroHeader& header) {
  std::vector<uint8_t> bytes(header.Magic.begin(), header.Magic.end());
  // Forces the magic to three bytes, cutting a longer one and padding a shorter one with zeros.
  // However wrong the magic is, the fields after it keep their offsets: 3 + 1 + 4 x 4 = 20 bytes.
  bytes.resize(3, 0);
  bytes.push_back(header.Version);
  AppendBigEndian32(bytes, header.Width);
  AppendBigEndian32(bytes, header.Height);
  AppendBigEndian32(bytes, header.Bits);
  AppendBigEndian32(bytes, header.Channels);
  return bytes;
}

void WriteSparseKro(const std::string& path, const KroHeader& header) {
  WriteBytes(path, KroHeaderBytes(header));
  // Starting from a 64-bit width keeps the product from wrapping at 32 bits for huge declared
  // sizes. 1000 x 1000 at 16 bits gives 20 + 1000 x 1000 x 4 x 2 = 8000020 bytes. The factor 4 is
  // fixed: header.Channels has no influence on the length.
  std::filesystem::resize_file(path, 20 + uint64_t{header.Width} * header.Height * 4 * (header.Bits / 8));
}

void WriteKro(const std::string& path, uint32_t width, uint32_t height, int bits, const PixelFunction& pixels) {
  // Magic, version and channel count keep their defaults, which match the four samples per pixel
  // written below.
  const KroHeader header{.Width = width, .Height = height, .Bits = static_cast<uint32_t>(bits)};
  WriteRows(path, KroHeaderBytes(header), width, height, 4, bits, true, pixels);
}

void WriteRaw(const std::string& path, uint32_t width, uint32_t height, int bits, const PixelFunction& pixels) {
  WriteRows(path, {}, width, height, 3, bits, false, pixels);
}

namespace {

// Closing goes through the handle, so early returns and failed assertions release the file too.
// unique_ptr doesn't call the deleter for a null handle.
struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// The samples of one pixel in the file's colour model, before packing.
std::vector<uint8_t> FileSamples(const TiffOptions& options, const Rgba8& pixel,
                                 const std::map<uint32_t, uint8_t>& palette) {
  // Must pack the colour exactly as BuildPalette does, or the lookup below misses. Alpha takes no
  // part in it.
  const auto key = [](const Rgba8& p) { return uint32_t{p.R} << 16 | uint32_t{p.G} << 8 | p.B; };
  switch (options.Photometric) {
    case PHOTOMETRIC_SEPARATED:
      // Plain complements with no black: (255, 0, 0) becomes C 0, M 255, Y 255, K 0.
      return {static_cast<uint8_t>(255 - pixel.R), static_cast<uint8_t>(255 - pixel.G),
              static_cast<uint8_t>(255 - pixel.B), 0};
    case PHOTOMETRIC_PALETTE:
      // at() throws for a colour that has no entry, so the palette has to come from the same pixel
      // function.
      return {palette.at(key(pixel))};
    case PHOTOMETRIC_YCBCR:
      // With JPEG the samples stay RGB, because WriteTiff puts libtiff's codec in the mode that
      // converts them itself.
      if (options.Compression != COMPRESSION_JPEG) {
        const double y = 0.299 * pixel.R + 0.587 * pixel.G + 0.114 * pixel.B;
        // Rounding can leave the byte range. Pure red has y = 76.245, so its last sample is
        // 178.755 / 1.402 + 128 = 255.5; rounded up to 256 it would wrap to 0 without the clamp.
        const auto clamp = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
        return {clamp(y), clamp((pixel.B - y) / 1.772 + 128), clamp((pixel.R - y) / 1.402 + 128)};
      }
      break;
    case PHOTOMETRIC_MINISBLACK:
      // One-bit grey is thresholded: red 128 and above is 1, white in this model. Deeper grey
      // leaves the switch and stores red as it is.
      if (options.Bits == 1) return {static_cast<uint8_t>(pixel.R >= 128 ? 1 : 0)};
      break;
    case PHOTOMETRIC_MINISWHITE:
      return {static_cast<uint8_t>(255 - pixel.R)};
    default:
      break;
  }
  // Reached by RGB, by grey deeper than one bit and by YCbCr under JPEG: the first options.Samples
  // of R, G, B, A.
  std::vector<uint8_t> samples;
  for (int sample = 0; sample < options.Samples; ++sample) samples.push_back(SampleOf(pixel, sample));
  return samples;
}

// One plane of the image as packed rows: all samples when contiguous, sample `plane` alone when separate.
struct Plane {
  std::size_t RowBytes = 0;
  std::vector<uint8_t> Bytes;
};

// Reads options.Samples values from each result of FileSamples, so the count must fit the colour
// model: 1 for palette and white-is-zero, at most 4 for CMYK.
std::vector<Plane> PackPlanes(const TiffOptions& options, const PixelFunction& pixels,
                              const std::map<uint32_t, uint8_t>& palette) {
  const bool separate = options.Planar == PLANARCONFIG_SEPARATE;
  const int planeCount = separate ? options.Samples : 1;
  const int samplesPerPlane = separate ? 1 : options.Samples;
  std::vector<Plane> planes(planeCount);
  for (auto& plane : planes) {
    // Rounded up to whole bytes, since each row starts on a byte boundary: 9 one-bit samples take
    // (9 + 7) / 8 = 2 bytes.
    plane.RowBytes = (static_cast<std::size_t>(options.Width) * samplesPerPlane * options.Bits + 7) / 8;
    plane.Bytes.assign(plane.RowBytes * options.Height, 0);
  }
  for (uint32_t y = 0; y < options.Height; ++y) {
    for (uint32_t x = 0; x < options.Width; ++x) {
      const auto samples = FileSamples(options, pixels(x, y), palette);
      for (int s = 0; s < options.Samples; ++s) {
        Plane& plane = planes[separate ? s : 0];
        // For three samples, sample 1 of pixel 2 sits at index 2 x 3 + 1 = 7 of the single plane,
        // or at index 2 of plane 1 when the planes are separate.
        const std::size_t index = static_cast<std::size_t>(x) * samplesPerPlane + (separate ? 0 : s);
        uint8_t* row = plane.Bytes.data() + y * plane.RowBytes;
        if (options.Bits == 1) {
          // The leftmost pixel takes the highest bit: index 10 sets 0x80 >> 2 = 0x20 in byte 1.
          // The buffer starts zeroed, so only set bits need writing.
          if (samples[s] != 0) row[index / 8] |= static_cast<uint8_t>(0x80 >> (index % 8));
        } else if (options.Bits == 32) {
          const float value = samples[s] / 255.0f;
          std::memcpy(row + index * 4, &value, 4);
        } else if (options.Bits == 16) {
          const uint16_t wide = Wide16(samples[s]);
          std::memcpy(row + index * 2, &wide, 2);  // libtiff takes samples in host byte order
        } else {
          row[index] = samples[s];
        }
      }
    }
  }
  return planes;
}

// Numbers the colours in the order a row-by-row scan first meets them and stores them as the
// file's colour map. The returned map gives PackPlanes the index of each colour.
std::map<uint32_t, uint8_t> BuildPalette(TIFF* tiff, const TiffOptions& options, const PixelFunction& pixels) {
  std::map<uint32_t, uint8_t> palette;
  std::vector<uint16_t> red(256), green(256), blue(256);
  for (uint32_t y = 0; y < options.Height; ++y) {
    for (uint32_t x = 0; x < options.Width; ++x) {
      const Rgba8 p = pixels(x, y);
      const uint32_t key = uint32_t{p.R} << 16 | uint32_t{p.G} << 8 | p.B;
      if (palette.contains(key)) continue;
      const auto index = palette.size();
      // The index has to fit one byte, so the 257th distinct colour ends the scan before any
      // colour map is set.
      if (index == 256) {
        ADD_FAILURE() << "a palette fixture takes at most 256 colours";
        return palette;
      }
      palette.emplace(key, static_cast<uint8_t>(index));
      // Colour map entries are 16 bits wide; multiplying by 257 repeats the byte, so 128 becomes
      // 0x8080 and 255 becomes 65535.
      red[index] = static_cast<uint16_t>(p.R * 257);
      green[index] = static_cast<uint16_t>(p.G * 257);
      blue[index] = static_cast<uint16_t>(p.B * 257);
    }
  }
  // libtiff takes 1 << BitsPerSample entries from each array, so that tag must be set beforehand.
  // It keeps its own copy, which lets the vectors go at return.
  TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
  return palette;
}

// Cuts each plane into runs of rows. Height and RowsPerStrip must be above 0, because the smaller
// of them is a divisor. 8 rows at 3 per strip give (8 + 2) / 3 = 3 strips, the last with 2 rows.
bool WriteStrips(TIFF* tiff, const TiffOptions& options, const std::vector<Plane>& planes) {
  const uint32_t rowsPerStrip = std::min(options.RowsPerStrip, options.Height);
  const uint32_t stripsPerPlane = (options.Height + rowsPerStrip - 1) / rowsPerStrip;
  for (std::size_t p = 0; p < planes.size(); ++p) {
    for (uint32_t i = 0; i < stripsPerPlane; ++i) {
      // Only the order of writing is reversed: each strip keeps its number and rows, but its data
      // lands at a different place in the file.
      const uint32_t s = options.StripsInReverse ? stripsPerPlane - 1 - i : i;
      const uint32_t firstRow = s * rowsPerStrip;
      const uint32_t rows = std::min(rowsPerStrip, options.Height - firstRow);
      auto* data = const_cast<uint8_t*>(planes[p].Bytes.data() + firstRow * planes[p].RowBytes);
      // Strip numbers run on from plane to plane: with 3 strips per plane, strip 1 of plane 2 is
      // number 7.
      if (TIFFWriteEncodedStrip(tiff, static_cast<uint32_t>(p * stripsPerPlane + s), data,
                                static_cast<tmsize_t>(rows * planes[p].RowBytes)) < 0)
        return false;
    }
  }
  return true;
}

bool WriteTiles(TIFF* tiff, const TiffOptions& options, const std::vector<Plane>& planes) {
  const uint32_t size = options.TileSize;  // a multiple of 16, so every tile starts on a whole byte
  // In separate planes a pixel contributes one sample; in a single plane it contributes all of
  // them.
  const std::size_t bitsPerPixel = options.Bits * (planes.size() == 1 ? options.Samples : 1u);
  const std::size_t tileRowBytes = (size * bitsPerPixel + 7) / 8;
  std::vector<uint8_t> tile;
  for (std::size_t p = 0; p < planes.size(); ++p) {
    const Plane& plane = planes[p];
    for (uint32_t y0 = 0; y0 < options.Height; y0 += size) {
      for (uint32_t x0 = 0; x0 < options.Width; x0 += size) {
        // Cleared for each tile, so that the part beyond the image's right or bottom edge is zero
        // and not left over from the tile before.
        tile.assign(tileRowBytes * size, 0);
        const std::size_t offset = x0 * bitsPerPixel / 8;
        // Stops at the end of the row. With 20 RGB pixels of 8 bits and tiles of 16, a row has 60
        // bytes and a tile row 48; the second tile starts at 48 and copies 12.
        const std::size_t copy = std::min(tileRowBytes, plane.RowBytes - offset);
        for (uint32_t y = y0; y < std::min(y0 + size, options.Height); ++y)
          std::memcpy(tile.data() + (y - y0) * tileRowBytes, plane.Bytes.data() + y * plane.RowBytes + offset, copy);
        const auto index = TIFFComputeTile(tiff, x0, y0, 0, static_cast<uint16_t>(p));
        if (TIFFWriteEncodedTile(tiff, index, tile.data(), static_cast<tmsize_t>(tile.size())) < 0) return false;
      }
    }
  }
  return true;
}

}  // namespace

// The order of the calls matters: codec tags such as the JPEG quality exist only once the
// compression is set, and the layout tags must be in place before any data is written.
bool WriteTiff(const std::string& path, const TiffOptions& options, const PixelFunction& pixels) {
  // libtiff reads 8 as BigTIFF, b as big-endian and l as little-endian, so a big-endian BigTIFF
  // opens with "w8b".
  const std::string mode = std::string("w") + (options.BigTiff ? "8" : "") + (options.BigEndian ? "b" : "l");
  TiffHandle tiff(TIFFOpen(path.c_str(), mode.c_str()));
  if (!tiff) {
    ADD_FAILURE() << "libtiff cannot create " << path;
    return false;
  }
  TIFF* t = tiff.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, options.Width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, options.Height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, options.Bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, options.Samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, options.Photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, options.Planar);
  TIFFSetField(t, TIFFTAG_COMPRESSION, options.Compression);
  // Without this tag the samples would count as unsigned integers, the TIFF default.
  if (options.Bits == 32) TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
  if (options.Orientation != 0) TIFFSetField(t, TIFFTAG_ORIENTATION, options.Orientation);
  if (!options.IccProfile.empty())
    TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(options.IccProfile.size()), options.IccProfile.data());
  if (options.Photometric == PHOTOMETRIC_RGB && options.Samples == 4) {
    const uint16_t alpha[] = {options.ExtraSample};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, alpha);
  }
  if (options.Photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
  if (options.Photometric == PHOTOMETRIC_YCBCR) {
    if (options.Compression == COMPRESSION_JPEG) {
      TIFFSetField(t, TIFFTAG_JPEGQUALITY, 100);
      TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    } else {
      // The default is 2 x 2 subsampling, while PackPlanes stores both colour samples for every
      // pixel.
      TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
    }
  }
  const auto palette =
      options.Photometric == PHOTOMETRIC_PALETTE ? BuildPalette(t, options, pixels) : std::map<uint32_t, uint8_t>{};
  if (options.Tiled) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, options.TileSize);
    TIFFSetField(t, TIFFTAG_TILELENGTH, options.TileSize);
  } else {
    // Limited in the same way as in WriteStrips, so that both agree on how many strips there are.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::min(options.RowsPerStrip, options.Height));
  }
  const auto planes = PackPlanes(options, pixels, palette);
  const bool written = options.Tiled ? WriteTiles(t, options, planes) : WriteStrips(t, options, planes);
  // The directory goes out after the pixel data and carries the tags and the strip or tile
  // offsets.
  if (!written || !TIFFWriteDirectory(t)) {
    ADD_FAILURE() << "libtiff cannot write " << path;
    return false;
  }
  return true;
}

// The image fits into tile 0. Decoded at 3 bytes per pixel, that tile would take 65536 x 65536 x 3
// = 12884901888 bytes.
void WriteBigTileTiff(const std::string& path) {
  TiffHandle tiff(TIFFOpen(path.c_str(), "w"));
  ASSERT_TRUE(tiff) << "libtiff cannot create " << path;
  TIFF* t = tiff.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 300);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 200);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(t, TIFFTAG_TILEWIDTH, 65536);
  TIFFSetField(t, TIFFTAG_TILELENGTH, 65536);
  std::vector<uint8_t> junk(3000);
  for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 131);
  // The raw call stores the bytes without running the codec, so no buffer of the declared tile
  // size is needed here.
  ASSERT_GE(TIFFWriteRawTile(t, 0, junk.data(), static_cast<tmsize_t>(junk.size())), 0);
  ASSERT_TRUE(TIFFWriteDirectory(t));
}

void RemoveTiffTag(const std::string& path, uint16_t tag) {
  auto bytes = ReadBytes(path);
  ASSERT_GE(bytes.size(), 8u);
  const bool little = bytes[0] == 'I';
  // Assembles a number of size bytes in the file's byte order: 2A 00 in a little-endian file and
  // 00 2A in a big-endian one both give 42. at() throws if an offset points past the end.
  const auto read = [&](std::size_t at, int size) {
    uint32_t value = 0;
    for (int i = 0; i < size; ++i) {
      const uint32_t byte = bytes.at(at + i);
      value |= little ? byte << (8 * i) : byte << (8 * (size - 1 - i));
    }
    return value;
  };
  const auto write16 = [&](std::size_t at, uint16_t value) {
    bytes.at(at + (little ? 0 : 1)) = static_cast<uint8_t>(value);
    bytes.at(at + (little ? 1 : 0)) = static_cast<uint8_t>(value >> 8);
  };
  ASSERT_EQ(read(2, 2), 42u) << "classic TIFF only";
  const std::size_t directory = read(4, 4);
  const uint16_t count = static_cast<uint16_t>(read(directory, 2));
  const std::size_t entries = directory + 2;
  const std::size_t end = entries + count * 12u + 4u;  // the entries and the next-directory offset
  for (uint16_t i = 0; i < count; ++i) {
    const std::size_t entry = entries + i * 12u;
    if (read(entry, 2) != tag) continue;
    // Moves the later entries and the next-directory offset down by one 12-byte entry. The target
    // lies before the source, so a forward copy is valid despite the overlap. The file keeps its
    // length and nothing after the directory moves, so offsets stored in the other entries still
    // hold.
    std::copy(bytes.begin() + entry + 12, bytes.begin() + end, bytes.begin() + entry);
    write16(directory, static_cast<uint16_t>(count - 1));
    WriteBytes(path, bytes);
    return;
  }
  FAIL() << "tag " << tag << " not in " << path;
}

namespace {

// The folders made in the child of a threadsafe death test: the child re-runs the test's fixture and then
// exits inside the statement, so no destructor removes them.
std::vector<std::string>& ChildFolders() {
  static std::vector<std::string> folders;
  return folders;
}

void RemoveChildFolders() {
  std::error_code ignored;
  // The error_code overload reports failure without throwing; an exception that left an exit
  // handler would terminate the process.
  for (const std::string& folder : ChildFolders()) std::filesystem::remove_all(folder, ignored);
}

// Only a re-executed death-test child has this flag; a forked one shares its parent's folders.
bool InDeathTestChild() { return !GTEST_FLAG_GET(internal_run_death_test).empty(); }

}  // namespace

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pyratile-test-XXXXXX").string();
  // mkdtemp creates the folder and writes its unique name over the X's, so it needs a writable
  // buffer.
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create a scratch folder";
  path_ = pattern;
  if (InDeathTestChild()) {
    // The list is made before the handler is registered, so that it outlives the handler's run.
    std::vector<std::string>& folders = ChildFolders();
    // A static initialiser runs once, so the handler is registered a single time however many
    // folders the process makes.
    static const bool registered = std::atexit(RemoveChildFolders) == 0;
    if (registered) folders.push_back(path_);
  }
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // Destructors are noexcept by default, so a throwing removal would end the whole test program.
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::operator/(const std::string& name) const {
  // An absolute name replaces the folder instead of being appended, so names must be relative.
  return (std::filesystem::path(path_) / name).string();
}

}  // namespace pyratile::testing
