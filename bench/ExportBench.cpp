// Source megapixels per second that a "None" run (strip export and tile conversion, no scaling) cuts,
// and the peak memory it needs, for a generated KRO source: pyratile_export_bench [WIDTH HEIGHT [TILE]].
// A wide source shows that memory follows the row, not the image.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchHost.h"
#include "source/VelmarManager.h"
#include "tiling/TilingRun.h"

namespace {

// The header is the four magic bytes and then four 32-bit big-endian numbers. Pixels follow at
// four bytes each, row by row from one reused buffer, so generating even a huge source adds just a
// row to the process's peak memory, which main reports later.
void WriteKro(const std::string& path, uint32_t width, uint32_t height) {
  std::ofstream file(path, std::ios::binary);
  const auto bigEndian = [&](uint32_t value) {
    const char bytes[] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    file.write(bytes, 4);
  };
  file.write("KRO\1", 4);
  bigEndian(width);
  bigEndian(height);
  bigEndian(8);
  bigEndian(4);
  std::vector<char> row(std::size_t{width} * 4);
  for (uint32_t y = 0; y < height; ++y) {
    // i / 4 is the column and i % 4 the channel: byte 70 of row 6 is column 17, channel 2, so (17
    // + 6) / 8 + 2 * 40 = 82. Larger sums wrap to a byte.
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = char((i / 4 + y) / 8 + i % 4 * 40);
    file.write(row.data(), std::streamsize(row.size()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A lone WIDTH is ignored: both sizes must be given, or both defaults apply.
  const uint32_t width = argc > 2 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 20000;
  const uint32_t height = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 4096;
  const std::string tile = argc > 3 ? argv[3] : "256";

  const auto folder = std::filesystem::temp_directory_path() / "pyratile-export-bench";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string source = (folder / "bench.kro").string();
  WriteKro(source, width, height);

  pyratile::bench::BenchHost host;
  pyratile::TVelmar image;
  image.Info.FileName = source;
  image.ProbeKro(host);
  pyratile::RunSettings settings;
  settings.SourcePath = source;
  settings.SourceFileName = "bench.kro";
  settings.TileSize = static_cast<uint16_t>(std::stoi(tile));
  settings.Quality = 85;
  settings.FullResolutionOnly = true;
  pyratile::LevelTable levels;

  // The clock starts after the source is written and probed, so neither counts towards the rate.
  const auto start = std::chrono::steady_clock::now();
  const pyratile::RunResult result = pyratile::Tile(pyratile::FindLayout("panojs"), image, levels, settings, host);
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;

  rusage usage{};
  // ru_maxrss is the peak of the whole process so far, in kilobytes on Linux, hence the division
  // by 1024 below.
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%u x %u, tile %s: %s\n", width, height, tile.c_str(), host.status.c_str());
  // Converting width to double first keeps the product from wrapping at 32 bits. The defaults give
  // 81.92 megapixels, so a run of 2 s prints 41.0 MP/s.
  std::printf("%.1f MP/s (%.2f s), peak memory %.1f MB, one source row %.1f MB\n",
              double(width) * height / 1e6 / seconds.count(), seconds.count(), usage.ru_maxrss / 1024.0,
              double(width) * 4 / 1e6);
  std::filesystem::remove_all(folder);
  return result.Outcome == pyratile::RunOutcome::Completed ? 0 : 1;
}
