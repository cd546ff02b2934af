// What reading a source costs on its own: probes it by its extension and reads every row, as a run's
// export does, without tiling. Prints the seconds taken on standard output.
//   pyratile_read_bench SOURCE
#include <chrono>
#include <cstdio>

#include "bench/BenchHost.h"
#include "source/VelmarManager.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SOURCE\n", argv[0]);
    return 2;
  }
  pyratile::bench::BenchHost host;
  pyratile::TVelmar source;
  source.Info.FileName = argv[1];
  const auto start = std::chrono::steady_clock::now();
  source.ProbeKind(pyratile::SourceKindOf(source.Info.FileName), host);
  if (!source.Info.Valid || !source.OpenInFile(source.Info.FileName, host)) return 1;
  for (uint32_t row = 0; row < source.Info.Height; ++row) {
    if (source.ReadNextRow(static_cast<int32_t>(row)) != source.Info.RowSize) {
      std::fprintf(stderr, "row %u cannot be read\n", row);
      return 1;
    }
  }
  source.CloseInFile();
  std::printf("%.2f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}
