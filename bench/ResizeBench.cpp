// Megapixels per second that each filter halves a 512 x 512 canvas (four full 256 tiles) at, the
// work of one scaled tile; and the JPEG decode and encode of such tiles.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "imaging/Image.h"
#include "imaging/Jpeg.h"
#include "imaging/Resize.h"

namespace {

using Clock = std::chrono::steady_clock;

pyratile::RgbImage PatternImage(uint32_t width, uint32_t height) {
  pyratile::RgbImage image = pyratile::MakeCanvas(width, height);
  uint32_t state = 12345;
  for (uint8_t& byte : image.Pixels) {
    state = state * 1664525u + 1013904223u;
    byte = uint8_t(state >> 24);
  }
  return image;
}

template <typename Work>
double SecondsPerCall(Work&& work) {
  int calls = 0;
  const auto start = Clock::now();
  std::chrono::duration<double> elapsed{};
  do {
    work();
    ++calls;
    elapsed = Clock::now() - start;
  } while (elapsed.count() < 1.0);
  return elapsed.count() / calls;
}

}  // namespace

int main() {
  const pyratile::RgbImage canvas = PatternImage(512, 512);
  const double megapixels = 512.0 * 512.0 / 1e6;
  const char* names[] = {"nearest", "bilinear", "bicubic", "lanczos"};
  for (int index = 0; index < 4; ++index) {
    const auto filter = pyratile::FilterFromIndex(index);
    const double seconds = SecondsPerCall([&] { (void)pyratile::Resize(canvas, 256, 256, filter); });
    std::printf("resize %-9s %8.1f MP/s (source pixels), %.3f ms per tile\n", names[index],
                megapixels / seconds, seconds * 1e3);
  }

  const std::string path = (std::filesystem::temp_directory_path() / "pyratile-bench-tile.jpg").string();
  const pyratile::RgbImage tile = PatternImage(256, 256);
  pyratile::JpegEncoder encoder;
  pyratile::JpegDecoder decoder;
  const double tileMegapixels = 256.0 * 256.0 / 1e6;
  const double save = SecondsPerCall([&] { encoder.Save(tile, path, 85); });
  const double load = SecondsPerCall([&] { (void)decoder.Load(path); });
  std::printf("jpeg save (q85) %8.1f MP/s, load %8.1f MP/s (noise, the worst case)\n",
              tileMegapixels / save, tileMegapixels / load);
  std::filesystem::remove(path);
  return 0;
}
