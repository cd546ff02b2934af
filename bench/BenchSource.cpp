// Writes an uncompressed 8-bit RGB TIFF that compresses like a photograph: a cloud-like fractal
// surface under colour gradients, with fine grain on top. Neither flat colour (which JPEG encodes for
// nothing) nor pure noise (which it cannot encode at all).
//   pyratile_bench_source [--noise] OUTPUT.tif WIDTH HEIGHT [BITS [PROFILE.icc]]
// --noise lays noise at four scales (cells of 64, 16, 4 and 1 pixels) over the picture, as foliage, sand
// or film grain give a photograph: detail in every tile at every level, which costs JPEG far more.
// With BITS 16 the same picture is written with 16-bit samples (each 8-bit value times 257); a profile
// is embedded as the TIFF's ICC profile.
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x297a2d39u;
  return h ^ (h >> 15);
}

float LatticeValue(uint32_t x, uint32_t y, uint32_t octave) { return float(Hash(x, y, octave) & 0xffff) / 65535.0f; }

float Smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// Value noise summed over octaves, each half the cell size and half the weight of the one before.
class CloudRow {
 public:
  explicit CloudRow(uint32_t width) : width_(width), values_(width) {}

  const std::vector<float>& At(uint32_t y) {
    std::fill(values_.begin(), values_.end(), 0.0f);
    float weight = 0.5f;
    for (uint32_t octave = 0; octave < kOctaves; ++octave, weight *= 0.5f) {
      const uint32_t cell = kLargestCell >> octave;
      const uint32_t cellY = y / cell;
      const float fy = Smooth(float(y % cell) / float(cell));
      // The surface of this row at each lattice column, then between them.
      lattice_.resize(width_ / cell + 2);
      for (uint32_t i = 0; i < lattice_.size(); ++i)
        lattice_[i] = std::lerp(LatticeValue(i, cellY, octave), LatticeValue(i, cellY + 1, octave), fy);
      for (uint32_t x = 0; x < width_; ++x) {
        const uint32_t cellX = x / cell;
        const float fx = Smooth(float(x % cell) / float(cell));
        values_[x] += weight * std::lerp(lattice_[cellX], lattice_[cellX + 1], fx);
      }
    }
    return values_;
  }

 private:
  static constexpr uint32_t kOctaves = 7;
  static constexpr uint32_t kLargestCell = 1024;
  uint32_t width_;
  std::vector<float> values_;
  std::vector<float> lattice_;
};

// Value noise at a few scales, in levels either side of 0.
class DetailRow {
 public:
  explicit DetailRow(uint32_t width) : values_(width) {}

  const std::vector<float>& At(uint32_t y) {
    std::fill(values_.begin(), values_.end(), 0.0f);
    for (const Scale& scale : kScales) {
      const uint32_t cellY = y / scale.Cell;
      const float fy = Smooth(float(y % scale.Cell) / float(scale.Cell));
      for (uint32_t x = 0; x < values_.size(); ++x) {
        const uint32_t cellX = x / scale.Cell;
        const float fx = Smooth(float(x % scale.Cell) / float(scale.Cell));
        const float top =
            std::lerp(LatticeValue(cellX, cellY, scale.Seed), LatticeValue(cellX + 1, cellY, scale.Seed), fx);
        const float bottom =
            std::lerp(LatticeValue(cellX, cellY + 1, scale.Seed), LatticeValue(cellX + 1, cellY + 1, scale.Seed), fx);
        values_[x] += scale.Levels * (2.0f * std::lerp(top, bottom, fy) - 1.0f);
      }
    }
    return values_;
  }

 private:
  struct Scale {
    uint32_t Cell;
    float Levels;
    uint32_t Seed;
  };
  static constexpr Scale kScales[] = {{64, 28.0f, 11}, {16, 20.0f, 12}, {4, 14.0f, 13}, {1, 10.0f, 14}};
  std::vector<float> values_;
};

uint8_t ToByte(float value) { return uint8_t(std::clamp(value, 0.0f, 255.0f)); }

}  // namespace

int main(int argc, char** argv) {
  const bool noise = argc > 1 && std::strcmp(argv[1], "--noise") == 0;
  if (noise) {
    --argc;
    ++argv;
  }
  if (argc < 4 || argc > 6) {
    std::fprintf(stderr, "usage: pyratile_bench_source [--noise] OUTPUT.tif WIDTH HEIGHT [BITS [PROFILE.icc]]\n");
    return 2;
  }
  const int bits = argc > 4 ? std::atoi(argv[4]) : 8;
  std::vector<char> profile;
  if (argc > 5) {
    std::ifstream file(argv[5], std::ios::binary);
    profile.assign(std::istreambuf_iterator<char>(file), {});
    if (profile.empty()) {
      std::fprintf(stderr, "cannot read the profile %s\n", argv[5]);
      return 2;
    }
  }
  const uint32_t width = uint32_t(std::strtoul(argv[2], nullptr, 10));
  const uint32_t height = uint32_t(std::strtoul(argv[3], nullptr, 10));
  if (width == 0 || height == 0) {
    std::fprintf(stderr, "width and height must be at least 1\n");
    return 2;
  }
  std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(
      TIFFOpen(argv[1], width * uint64_t{height} * 3 * (bits / 8) > 0xF0000000u ? "w8" : "w"), TIFFClose);
  if (!tiff) return 1;
  TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, bits == 16 ? 16 : 8);
  if (!profile.empty()) TIFFSetField(tiff.get(), TIFFTAG_ICCPROFILE, uint32_t(profile.size()), profile.data());
  TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, std::max<uint32_t>(1, (1u << 20) / (width * 3 * (bits / 8))));

  CloudRow clouds(width);
  DetailRow details(noise ? width : 0);
  std::vector<uint8_t> row(std::size_t{width} * 3);
  std::vector<uint16_t> wide(bits == 16 ? row.size() : 0);
  for (uint32_t y = 0; y < height; ++y) {
    const std::vector<float>& cloud = clouds.At(y);
    const std::vector<float>& detail = noise ? details.At(y) : cloud;
    const float down = float(y) / float(height);
    for (uint32_t x = 0; x < width; ++x) {
      const float across = float(x) / float(width);
      const float v = cloud[x];
      const float grain = float(Hash(x, y, 99) & 15) - 7.5f + (noise ? detail[x] : 0.0f);
      row[x * 3] = ToByte(255.0f * v * (0.6f + 0.6f * across) + grain);
      row[x * 3 + 1] = ToByte(255.0f * (0.25f + 0.75f * v * v) * (1.0f - 0.4f * down) + grain);
      row[x * 3 + 2] = ToByte(255.0f * (1.0f - v) * (0.5f + 0.5f * down) + 40.0f * across + grain);
    }
    for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = uint16_t(row[i] * 257);
    void* samples = wide.empty() ? static_cast<void*>(row.data()) : static_cast<void*>(wide.data());
    if (TIFFWriteScanline(tiff.get(), samples, y, 0) < 0) return 1;
  }
  return 0;
}
