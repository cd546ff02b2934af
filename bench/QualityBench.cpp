// How faithful a written pyramid is to its source (see PyramidQuality.h), level by level:
//   pyratile_quality_bench SOURCE.tif PYRAMID_FOLDER deepzoom|zoomify nearest|bilinear|bicubic|lanczos QUALITY
// SOURCE is an 8-bit RGB TIFF whose samples the run published as they are (no colour profile), as
// pyratile_bench_source writes them; QUALITY the JPEG quality of the run. Prints a line per level, with
// the PSNR its reference would have after one encode at that quality, then a summary line: the full
// resolution's PSNR, the lowest PSNR of a smaller level less it, the most a level loses beyond one
// encode, and the highest ratio of the error along tile joins to that inside the tiles. JPEG keeps
// colour at half resolution, which costs the smallest levels of a colourful picture most: the loss
// beyond one encode is what the way the levels are made adds.
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "bench/PyramidQuality.h"

namespace {

using namespace pyratile;

RgbImage ReadRgbTiff(const std::string& path) {
  const std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path.c_str(), "r"), TIFFClose);
  if (!tiff) throw std::runtime_error("cannot open " + path);
  uint32_t width = 0, height = 0;
  uint16_t bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
  if (bits != 8 || samples != 3 || planar != PLANARCONFIG_CONTIG) throw std::runtime_error(path + " is not 8-bit RGB");
  RgbImage image = MakeCanvas(width, height);
  for (uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tiff.get(), image.Row(y), y) < 0) throw std::runtime_error("cannot read " + path);
  }
  return image;
}

ResizeFilter FilterNamed(const std::string& name) {
  const char* names[] = {"nearest", "bilinear", "bicubic", "lanczos"};
  for (int index = 0; index < 4; ++index) {
    if (name == names[index]) return FilterFromIndex(index);
  }
  throw std::runtime_error("unknown filter " + name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s SOURCE.tif PYRAMID_FOLDER deepzoom|zoomify FILTER QUALITY\n", argv[0]);
    return 2;
  }
  try {
    const std::string layoutName = argv[3];
    if (layoutName != "deepzoom" && layoutName != "zoomify") throw std::runtime_error("unknown layout " + layoutName);
    const auto layout = layoutName == "deepzoom" ? quality::PyramidLayout::DeepZoom : quality::PyramidLayout::Zoomify;
    const std::vector<quality::LevelQuality> levels =
        quality::MeasurePyramid(ReadRgbTiff(argv[1]), argv[2], layout, FilterNamed(argv[4]), 2, std::atoi(argv[5]));

    std::printf("%8s %11s %8s %8s %8s %9s %6s\n", "halvings", "size", "psnr_dB", "once_dB", "join_rms", "inner_rms",
                "ratio");
    double worstDrop = -INFINITY, worstLoss = -INFINITY, worstRatio = 0;
    for (const quality::LevelQuality& level : levels) {
      const double ratio = level.Joins.Rms() / level.Interior.Rms();
      std::printf("%8u %5ux%-5u %8.2f %8.2f %8.2f %9.2f %6.2f\n", level.Halvings, level.Width, level.Height,
                  level.All.Psnr(), level.Once.Psnr(), level.Joins.Rms(), level.Interior.Rms(), ratio);
      if (level.Halvings > 0) worstDrop = std::max(worstDrop, levels[0].All.Psnr() - level.All.Psnr());
      // Levels JPEG leaves exact have nothing to lose.
      if (std::isfinite(level.Once.Psnr())) worstLoss = std::max(worstLoss, level.Once.Psnr() - level.All.Psnr());
      if (std::isfinite(ratio)) worstRatio = std::max(worstRatio, ratio);
    }
    std::printf(
        "full %.2f dB, worst smaller level %+.2f dB, worst loss beyond one encode %.2f dB, worst join/interior %.2f\n",
        levels[0].All.Psnr(), -worstDrop, worstLoss, worstRatio);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
