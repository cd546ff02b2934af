// Where a run's time goes: drives the engine on a TIFF with a host that clocks every status text, and
// prints the wall time and megapixels per second of each phase on standard output.
//   pyratile_phase_bench SOURCE.tif OUTPUT_FOLDER deepzoom|zoomify [THREADS [FILTER]]
// With one thread the phases follow each other; with more, conversion overlaps the export, and the
// time a phase waits for the workers is counted in it.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchHost.h"
#include "source/VelmarManager.h"
#include "tiling/TilingRun.h"

namespace {

using Clock = std::chrono::steady_clock;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The phase a status text belongs to; scaling phases are named by their level text ("Level 2").
std::string PhaseOf(const std::string& status) {
  if (StartsWith(status, "Exporting row")) return "export";
  if (StartsWith(status, "Converting tile") || StartsWith(status, "Creating row tiles")) return "conversion";
  if (StartsWith(status, "Converting X=")) return "last band";
  if (StartsWith(status, "Level ")) return status.substr(0, status.find(" - "));
  if (StartsWith(status, "Copying")) return "viewer files";
  if (StartsWith(status, "Tiling ")) return "";
  return "preparation";
}

// Clocks every status text; the time until the next one counts for its phase.
class TimingHost : public pyratile::bench::BenchHost {
 public:
  void SetStatus(const std::string& text) override {
    const Clock::time_point now = Clock::now();
    if (!phase_.empty()) seconds[phase_] += std::chrono::duration<double>(now - since_).count();
    const std::string phase = PhaseOf(text);
    if (!phase.empty() && !seconds.count(phase)) order.push_back(phase);
    phase_ = phase;
    since_ = now;
    status = text;
  }

  std::map<std::string, double> seconds;
  std::vector<std::string> order;

 private:
  std::string phase_;
  Clock::time_point since_;
};

// Megapixels of the level that the scaling step shown as "Level n" reads: the source halved n - 2 times.
double ScaledSourceMegapixels(const std::string& phase, uint32_t width, uint32_t height) {
  const int halvings = std::atoi(phase.c_str() + 6) - 2;
  const double factor = std::ldexp(1.0, halvings);
  return std::ceil(width / factor) * std::ceil(height / factor) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s SOURCE.tif OUTPUT_FOLDER deepzoom|zoomify [THREADS [FILTER]]\n", argv[0]);
    return 2;
  }
  const std::string layout = argv[3];
  TimingHost host;
  pyratile::TVelmar source;
  source.Info.FileName = std::filesystem::absolute(argv[1]).string();
  source.ProbeTiff(host);
  if (!source.Info.Valid) return 1;

  std::filesystem::create_directories(argv[2]);
  pyratile::RunSettings settings;
  settings.SourcePath = source.Info.FileName;
  settings.SourceFileName = std::filesystem::path(settings.SourcePath).filename().string();
  settings.OutputDirText = std::filesystem::absolute(argv[2]).string() + "/";
  settings.TileSize = 256;
  settings.Quality = 90;
  settings.Threads = argc > 4 ? unsigned(std::strtoul(argv[4], nullptr, 10)) : 0;
  settings.Filter = pyratile::FilterFromIndex(argc > 5 ? std::atoi(argv[5]) : 0);
  pyratile::LevelTable levels;

  const Clock::time_point start = Clock::now();
  const pyratile::RunResult result = pyratile::Tile(pyratile::FindLayout(layout == "zoomify" ? "zoomify" : "deepzoom"),
                                                    source, levels, settings, host);
  const double total = std::chrono::duration<double>(Clock::now() - start).count();
  if (result.Outcome != pyratile::RunOutcome::Completed) {
    std::fprintf(stderr, "run ended with: %s\n", host.status.c_str());
    return 1;
  }

  const uint32_t width = source.Info.Width, height = source.Info.Height;
  const double sourceMegapixels = double(width) * height / 1e6;
  const auto print = [](const std::string& phase, double seconds, double megapixels) {
    std::printf("%-16s %8.3f", phase.c_str(), seconds);
    if (megapixels > 0 && seconds > 0) std::printf(" %8.1f", megapixels / seconds);
    std::printf("\n");
  };
  // Export and conversion count the source's pixels, a scaling level the pixels of the level it reads.
  // Levels of less than a megapixel are summed into one line.
  std::printf("%-16s %8s %8s\n", "phase", "seconds", "MP/s");
  double smallSeconds = 0, smallMegapixels = 0, scalingSeconds = 0, scalingMegapixels = 0;
  for (const std::string& phase : host.order) {
    const double seconds = host.seconds[phase];
    if (!StartsWith(phase, "Level ")) {
      print(phase, seconds, phase == "export" || phase == "conversion" ? sourceMegapixels : 0);
      continue;
    }
    const double megapixels = ScaledSourceMegapixels(phase, width, height);
    scalingSeconds += seconds;
    scalingMegapixels += megapixels;
    if (megapixels >= 1) {
      print(phase, seconds, megapixels);
    } else {
      smallSeconds += seconds;
      smallMegapixels += megapixels;
    }
  }
  print("smaller levels", smallSeconds, smallMegapixels);
  print("all scaling", scalingSeconds, scalingMegapixels);
  print("whole run", total, sourceMegapixels);
  return 0;
}
