// What reading a source costs on its own: probes it by its extension and reads every row, as a run's
// export does, without tiling. Prints the seconds taken on standard output.
//   pyratile_read_bench SOURCE [THREADS]
// THREADS: how many may decode the rows ahead (as a run's -j; default 1).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/BenchHost.h"
#include "source/VelmarManager.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s SOURCE [THREADS]\n", argv[0]);
    return 2;
  }
  pyratile::bench::BenchHost host;
  pyratile::TVelmar source;
  source.Info.FileName = argv[1];
  const unsigned threads = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 1;
  const auto start = std::chrono::steady_clock::now();
  source.ProbeKind(pyratile::SourceKindOf(source.Info.FileName), host);
  if (!source.Info.Valid || !source.OpenInFile(source.Info.FileName, host, threads)) return 1;
  // Runs of a tile row's rows, as a run's export asks for them.
  constexpr uint32_t kRun = 256;
  std::vector<uint8_t> rows(std::size_t{kRun} * static_cast<std::size_t>(source.Info.RowSize));
  for (uint32_t row = 0; row < source.Info.Height;) {
    const uint32_t got = source.ReadRows(row, std::min(kRun, source.Info.Height - row), rows.data());
    if (got == 0) {
      std::fprintf(stderr, "row %u cannot be read\n", row);
      return 1;
    }
    row += got;
  }
  source.CloseInFile();
  std::printf("%.2f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}
