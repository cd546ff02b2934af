// Milliseconds each filter takes to halve a 512 x 512 canvas (four full 256 tiles), the work of one
// scaled tile, and an odd edge canvas; what the halving cascade costs per band of 256 rows of a
// 20000-pixel-wide image, every smaller level included (Lanczos also in the vectors of AVX2); and the
// JPEG decode and encode of such tiles. Resizes are timed in the thread's CPU time, which other work on
// a busy machine disturbs less than the clock.
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/BenchClock.h"
#include "geometry/Geometry.h"
#include "imaging/Image.h"
#include "imaging/Jpeg.h"
#include "imaging/Resize.h"
#include "tiling/HalvingCascade.h"

namespace {

using pyratile::bench::CpuSecondsPerCall;
using pyratile::bench::SecondsPerCall;

pyratile::RgbImage PatternImage(uint32_t width, uint32_t height) {
  pyratile::RgbImage image = pyratile::MakeCanvas(width, height);
  uint32_t state = 12345;
  for (uint8_t& byte : image.Pixels) {
    state = state * 1664525u + 1013904223u;
    byte = uint8_t(state >> 24);
  }
  return image;
}

}  // namespace

int main() {
  struct Canvas {
    uint32_t Width, Height;
  };
  const Canvas canvases[] = {{512, 512}, {301, 512}};
  const char* names[] = {"nearest", "bilinear", "bicubic", "lanczos"};
  for (const Canvas& size : canvases) {
    const pyratile::RgbImage canvas = PatternImage(size.Width, size.Height);
    pyratile::RgbImage tile;
    for (int index = 0; index < 4; ++index) {
      const auto filter = pyratile::FilterFromIndex(index);
      const double seconds =
          CpuSecondsPerCall([&] { pyratile::Resize(canvas, size.Width / 2, size.Height / 2, filter, tile); });
      std::printf("resize %ux%u -> %ux%u %-9s %.3f ms (CPU)\n", size.Width, size.Height, size.Width / 2,
                  size.Height / 2, names[index], seconds * 1e3);
    }
  }

  // The band is fed again and again, as the rows of a 20000 x 4096 image; every level down to 1 x 1.
  constexpr uint32_t kWide = 20000, kBand = 256, kBands = 16;
  const pyratile::RgbImage band = PatternImage(kWide, kBand);
  const auto levels = uint16_t(pyratile::DeepZoomMaxLevel(kWide, kBand * kBands));
  // Lanczos also as on machines whose widest vectors hold 8 floats (AVX2), where this one has wider.
  struct Run {
    int Index;
    std::size_t Lanes;
    const char* Note;
  };
  for (const Run run : {Run{0, 16, ""}, Run{3, 16, ""}, Run{3, 8, ", in 8-float vectors"}}) {
    const auto filter = pyratile::FilterFromIndex(run.Index);
    pyratile::detail::LimitVectorLanes(run.Lanes);
    std::size_t rows = 0;
    const double seconds = CpuSecondsPerCall([&] {
      pyratile::HalvingCascade cascade(kWide, kBand * kBands, levels, filter, pyratile::Orientation{},
                                       [&](uint16_t, uint32_t, const uint8_t*) { ++rows; });
      for (uint32_t b = 0; b < kBands; ++b) cascade.Add(band.Pixels.data(), std::size_t{kWide} * 3, kBand);
    });
    std::printf("cascade %u wide   %-9s %.2f ms (CPU) per %u rows, all %u smaller levels%s\n", kWide, names[run.Index],
                seconds / kBands * 1e3, kBand, unsigned(levels), run.Note);
  }
  pyratile::detail::LimitVectorLanes(16);

  const std::string path = (std::filesystem::temp_directory_path() / "pyratile-bench-tile.jpg").string();
  const pyratile::RgbImage tile = PatternImage(256, 256);
  pyratile::JpegEncoder encoder;
  pyratile::JpegDecoder decoder;
  const double tileMegapixels = 256.0 * 256.0 / 1e6;
  const double save = SecondsPerCall([&] { encoder.Save(tile, path, 85); });
  const double load = SecondsPerCall([&] { (void)decoder.Load(path); });
  std::printf("jpeg save (q85) %8.1f MP/s, load %8.1f MP/s (noise, the worst case)\n", tileMegapixels / save,
              tileMegapixels / load);
  std::printf("jpeg save of %u x %u pixels: %.2f ms, on one core\n", kWide, kBand,
              save / tileMegapixels * kWide * kBand / 1e6 * 1e3);
  std::filesystem::remove(path);
  return 0;
}
