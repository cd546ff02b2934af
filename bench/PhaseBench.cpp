// Where a run's time goes: drives the engine on a TIFF with a host that clocks every status text, and
// prints the wall time of each phase on standard output.
//   pyratile_phase_bench SOURCE.tif OUTPUT_FOLDER deepzoom|zoomify [THREADS [FILTER [tiles|pixels]]]
// The full resolution's tiles and every smaller level are made in one loop, their work interleaved on
// the workers, so no status text separates them. The levels' share is timed another way: a second run
// cuts the full resolution alone (PanoJS without a viewer, the same grid), and the levels cost what the
// whole loop takes beyond it.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The phase a status text belongs to: every text shown while tiles are made (rows exported, tiles
// converted, levels scaled) is the one loop's.
std::string PhaseOf(const std::string& status) {
  if (StartsWith(status, "Preparing")) return "preparation";
  if (StartsWith(status, "Copying")) return "viewer files";
  if (StartsWith(status, "Tiling ")) return "";
  return "tiles and levels";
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

struct TimedRun {
  TimingHost host;
  double total = 0;
  bool completed = false;
};

void Run(const pyratile::LayoutKind& layout, pyratile::TVelmar& source, pyratile::RunSettings settings,
         const std::filesystem::path& output, TimedRun& run) {
  std::filesystem::create_directories(output);
  settings.OutputDirText = std::filesystem::absolute(output).string() + "/";
  pyratile::LevelTable levels;
  const Clock::time_point start = Clock::now();
  const pyratile::RunResult result = pyratile::Tile(layout, source, levels, settings, run.host);
  run.total = std::chrono::duration<double>(Clock::now() - start).count();
  run.completed = result.Outcome == pyratile::RunOutcome::Completed;
  if (!run.completed) std::fprintf(stderr, "run ended with: %s\n", run.host.status.c_str());
}

// Megapixels of every level below the full resolution, each side halved rounding up.
double SmallerLevelsMegapixels(uint32_t width, uint32_t height) {
  double megapixels = 0;
  while (width > 1 || height > 1) {
    width = (width + 1) / 2;
    height = (height + 1) / 2;
    megapixels += double(width) * height / 1e6;
  }
  return megapixels;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s SOURCE.tif OUTPUT_FOLDER deepzoom|zoomify [THREADS [FILTER [tiles|pixels]]]\n",
                 argv[0]);
    return 2;
  }
  const std::string layout = argv[3] == std::string("zoomify") ? "zoomify" : "deepzoom";
  pyratile::bench::BenchHost probeHost;
  pyratile::TVelmar source;
  source.Info.FileName = std::filesystem::absolute(argv[1]).string();
  source.ProbeTiff(probeHost);
  if (!source.Info.Valid) return 1;

  pyratile::RunSettings settings;
  settings.SourcePath = source.Info.FileName;
  settings.SourceFileName = std::filesystem::path(settings.SourcePath).filename().string();
  settings.TileSize = 256;
  settings.Quality = 90;
  settings.Threads = argc > 4 ? unsigned(std::strtoul(argv[4], nullptr, 10)) : 0;
  settings.Filter = pyratile::FilterFromIndex(argc > 5 ? std::atoi(argv[5]) : 0);
  // As the command line, which the rest of the comparison runs.
  settings.Levels =
      argc > 6 && std::strcmp(argv[6], "tiles") == 0 ? pyratile::LevelSource::Tiles : pyratile::LevelSource::Pixels;

  TimedRun whole, fullResolution;
  Run(pyratile::FindLayout(layout), source, settings, std::filesystem::path(argv[2]) / layout, whole);
  pyratile::RunSettings alone = settings;
  alone.FullResolutionOnly = true;
  Run(pyratile::FindLayout("panojs"), source, alone, std::filesystem::path(argv[2]) / "full-resolution",
      fullResolution);
  if (!whole.completed || !fullResolution.completed) return 1;

  const uint32_t width = source.Info.Width, height = source.Info.Height;
  const double sourceMegapixels = double(width) * height / 1e6;
  const auto print = [](const std::string& phase, double seconds, double megapixels) {
    std::printf("%-32s %8.3f", phase.c_str(), seconds);
    if (megapixels > 0 && seconds > 0) std::printf(" %8.1f", megapixels / seconds);
    std::printf("\n");
  };
  std::printf("%-32s %8s %8s\n", "phase", "seconds", "MP/s");
  for (const std::string& phase : whole.host.order)
    print(phase, whole.host.seconds[phase], phase == "tiles and levels" ? sourceMegapixels : 0);
  print("whole run", whole.total, sourceMegapixels);
  // The loop's two parts, from the second run: what the full resolution takes alone, and what the
  // levels add to it (their pixels counted for their rate).
  const double fullSeconds = fullResolution.host.seconds["tiles and levels"];
  print("  full resolution alone", fullSeconds, sourceMegapixels);
  print("  levels (loop beyond that)", whole.host.seconds["tiles and levels"] - fullSeconds,
        SmallerLevelsMegapixels(width, height));
  return 0;
}
