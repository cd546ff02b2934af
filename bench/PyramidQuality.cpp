#include "bench/PyramidQuality.h"
#include "tests/support/ExactHalving.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <regex>
#include <stdexcept>

#include <unistd.h>

#include "files/TextFile.h"
#include "imaging/Jpeg.h"

namespace pyratile::quality {

namespace fs = std::filesystem;

double ErrorSum::Rms() const {
  return Samples == 0 ? std::numeric_limits<double>::quiet_NaN() : std::sqrt(Squares / double(Samples));
}

double ErrorSum::Psnr() const {
  if (Samples == 0) return std::numeric_limits<double>::quiet_NaN();
  if (Squares == 0) return std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(255.0 * 255.0 * double(Samples) / Squares);
}

namespace {

// Which of length positions lie within band of a join: a multiple of tileSize strictly inside.
std::vector<bool> NearJoins(uint32_t length, uint32_t tileSize, uint32_t band) {
  std::vector<bool> near(length, false);
  for (uint64_t join = tileSize; join < length; join += tileSize) {
    for (uint64_t p = join >= band ? join - band : 0; p < std::min<uint64_t>(join + band, length); ++p) near[p] = true;
  }
  return near;
}

}  // namespace

LevelQuality CompareLevel(const RgbImage& level, const RgbImage& reference, uint32_t tileSize, uint32_t band) {
  LevelQuality quality;
  quality.Width = level.Width;
  quality.Height = level.Height;
  const uint32_t width = std::min(level.Width, reference.Width);
  const uint32_t height = std::min(level.Height, reference.Height);
  const std::vector<bool> joinColumns = NearJoins(width, tileSize, band);
  const std::vector<bool> joinRows = NearJoins(height, tileSize, band);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* mine = level.Row(y);
    const uint8_t* truth = reference.Row(y);
    for (uint32_t x = 0; x < width; ++x) {
      ErrorSum& part = joinRows[y] || joinColumns[x] ? quality.Joins : quality.Interior;
      for (uint32_t i = x * 3; i < x * 3 + 3; ++i) {
        const double error = double(mine[i]) - double(truth[i]);
        part.Squares += error * error;
      }
      part.Samples += 3;
    }
  }
  quality.All = {quality.Joins.Squares + quality.Interior.Squares, quality.Joins.Samples + quality.Interior.Samples};
  return quality;
}

namespace {

// One level of a pyramid, joined from its tiles.
struct JoinedLevel {
  RgbImage Pixels;
  uint32_t TileSize = 0;  // tile joins lie at every multiple of it
};

// The reference of every level: the full resolution as it is, and each smaller level the one above
// scaled by exactly 1/2 where it has the halved sides, else resized whole with filter to the size
// levels[k] has.
std::vector<RgbImage> ReferenceLevels(const RgbImage& source, const std::vector<JoinedLevel>& levels,
                                      ResizeFilter filter) {
  std::vector<RgbImage> references = {source};
  for (std::size_t k = 1; k < levels.size(); ++k) {
    const RgbImage& above = references.back();
    const RgbImage& level = levels[k].Pixels;
    if (level.Width == HalvedSide(above.Width, Halving::Up) && level.Height == HalvedSide(above.Height, Halving::Up))
      references.push_back(testing::ReferenceHalf(above, filter));
    else
      references.push_back(Resize(above, level.Width, level.Height, filter));
  }
  return references;
}

// The reference as one encode leaves it: each tile of the level's grid encoded at quality and decoded.
RgbImage EncodedOnce(const RgbImage& reference, uint32_t tileSize, int quality) {
  const fs::path scratch = fs::temp_directory_path() / ("pyratile-quality-" + std::to_string(::getpid()) + ".jpg");
  JpegEncoder encoder;
  JpegDecoder decoder;
  RgbImage encoded = MakeCanvas(reference.Width, reference.Height);
  for (uint32_t y = 0; y < reference.Height; y += tileSize) {
    for (uint32_t x = 0; x < reference.Width; x += tileSize) {
      const RgbView tile(reference.Row(y) + std::size_t{x} * 3, std::min(tileSize, reference.Width - x),
                         std::min(tileSize, reference.Height - y), std::size_t{reference.Width} * 3);
      encoder.Save(tile, scratch.string(), quality);
      CopyRect(decoder.Load(scratch.string()), encoded, x, y);
    }
  }
  fs::remove(scratch);
  return encoded;
}

// The whole-number attribute name="..." of a descriptor; fallback when it has none.
uint32_t Attribute(const std::string& text, const std::string& name, uint32_t fallback) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(name + "=\"(\\d+)\""))) return fallback;
  return uint32_t(std::stoul(match[1]));
}

struct TileFile {
  uint32_t Level, Column, Row;
  fs::path Path;
};

// Every level, full resolution first, of the pyramid of a layout written into folder.
std::vector<JoinedLevel> ReadPyramid(const std::string& folder, PyramidLayout layout) {
  // Deep Zoom: NAME_files/LEVEL/C_R.jpg beside NAME.xml; Zoomify: TileGroupN/L-C-R.jpg beside
  // ImageProperties.xml. In both the highest level number is the full resolution.
  const std::regex name =
      layout == PyramidLayout::DeepZoom ? std::regex(R"((\d+)_(\d+)\.jpg)") : std::regex(R"((\d+)-(\d+)-(\d+)\.jpg)");
  std::vector<TileFile> tiles;
  std::string descriptor;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const fs::path& path = entry.path();
    std::smatch match;
    const std::string file = path.filename().string();
    if (!entry.is_regular_file() || !std::regex_match(file, match, name)) continue;
    if (layout == PyramidLayout::DeepZoom) {
      const fs::path levelFolder = path.parent_path();
      const std::string images = levelFolder.parent_path().filename().string();
      if (images.size() < 6 || !images.ends_with("_files")) continue;
      tiles.push_back({uint32_t(std::stoul(levelFolder.filename().string())), uint32_t(std::stoul(match[1])),
                       uint32_t(std::stoul(match[2])), path});
      if (descriptor.empty())
        descriptor = ReadWholeFile(
            (levelFolder.parent_path().parent_path() / (images.substr(0, images.size() - 6) + ".xml")).string());
    } else {
      tiles.push_back(
          {uint32_t(std::stoul(match[1])), uint32_t(std::stoul(match[2])), uint32_t(std::stoul(match[3])), path});
      if (descriptor.empty())
        descriptor = ReadWholeFile((path.parent_path().parent_path() / "ImageProperties.xml").string());
    }
  }
  if (tiles.empty()) throw std::runtime_error("no tiles below " + folder);
  const uint32_t tileSize = Attribute(descriptor, layout == PyramidLayout::DeepZoom ? "TileSize" : "TILESIZE", 256);
  const uint32_t overlap = Attribute(descriptor, "Overlap", 0);

  std::map<uint32_t, std::vector<std::pair<TileFile, RgbImage>>, std::greater<>> byLevel;
  JpegDecoder decoder;
  for (TileFile& tile : tiles) {
    RgbImage pixels = decoder.Load(tile.Path.string());
    if (pixels.Empty()) throw std::runtime_error("cannot decode " + tile.Path.string());
    byLevel[tile.Level].emplace_back(std::move(tile), std::move(pixels));
  }
  // A tile's pixels start tileSize pixels on from those of the one before it, less the overlap it
  // repeats of that one.
  const auto origin = [&](uint32_t index) { return index * tileSize - (index > 0 ? overlap : 0); };
  std::vector<JoinedLevel> levels;
  for (auto& [number, level] : byLevel) {
    uint32_t width = 0, height = 0;
    for (const auto& [tile, pixels] : level) {
      width = std::max(width, origin(tile.Column) + pixels.Width);
      height = std::max(height, origin(tile.Row) + pixels.Height);
    }
    JoinedLevel joined{MakeCanvas(width, height), tileSize};
    for (const auto& [tile, pixels] : level) CopyRect(pixels, joined.Pixels, origin(tile.Column), origin(tile.Row));
    levels.push_back(std::move(joined));
  }
  return levels;
}

}  // namespace

std::vector<LevelQuality> MeasurePyramid(const RgbImage& source, const std::string& folder, PyramidLayout layout,
                                         ResizeFilter filter, uint32_t band, int quality) {
  const std::vector<JoinedLevel> levels = ReadPyramid(folder, layout);
  const std::vector<RgbImage> references = ReferenceLevels(source, levels, filter);
  std::vector<LevelQuality> qualities;
  for (std::size_t k = 0; k < levels.size(); ++k) {
    qualities.push_back(CompareLevel(levels[k].Pixels, references[k], levels[k].TileSize, band));
    qualities.back().Halvings = uint32_t(k);
    if (quality > 0) {
      qualities.back().Once =
          CompareLevel(EncodedOnce(references[k], levels[k].TileSize, quality), references[k], levels[k].TileSize, band)
              .All;
    }
  }
  return qualities;
}

}  // namespace pyratile::quality
