/*
 * Sets up and runs a tiling inside a GoogleTest fixture. SetUp picks the tile size and output
 * folder, a test then names or writes a source, and Run passes the shared source, level table,
 * settings and host to Tile. These members last for the whole test, so what the host recorded in
 * one run is still there in the next.
 */
#pragma once
// A tiling run under test: a scratch folder, a source written into it, and the run of a chosen viewer
// against a RecordingHost.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "geometry/Geometry.h"
#include "source/VelmarManager.h"
#include "source/VelmarUtils.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/SourceFixtures.h"
#include "tiling/TilingRun.h"

namespace pyratile::testing {

enum class Viewer { PanoJS, None, Zoomify, DeepZoom };

inline const char* ViewerName(Viewer viewer) {
  switch (viewer) {
    case Viewer::PanoJS:
      return "PanoJS";
    case Viewer::None:
      return "None";
    case Viewer::Zoomify:
      return "Zoomify";
    case Viewer::DeepZoom:
      return "DeepZoom";
  }
  return "?";
}

class RunFixture : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  TVelmar source;
  LevelTable levelTable;
  RecordingHost host;
  RunSettings settings;
  std::string out;  // ends in the separator

  void SetUp() override {
    settings.TileSize = 256;
    UseOutput(scratch / "out");
  }

  // Can be called again before Run to send the output elsewhere.
  void UseOutput(const std::string& folder) {
    std::filesystem::create_directories(folder);
    out = WithTrailingSeparator(folder);
    settings.OutputDirText = out;
  }

  // Only sets the names, in the settings and the source alike; it neither writes nor probes the
  // file.
  void UseSource(const std::string& name) {
    settings.SourcePath = scratch / name;
    settings.SourceFileName = name;
    source.Info.FileName = settings.SourcePath;
  }

  void UseKro(uint32_t width, uint32_t height, const PixelFunction& pixels) {
    UseSource("pano.kro");
    WriteKro(settings.SourcePath, width, height, 8, pixels);
    source.ProbeKro(host);
    // A failure here leaves UseKro only, not the test that called it.
    ASSERT_TRUE(source.Info.Valid);
  }

  // None shares the "panojs" layout with PanoJS and differs by FullResolutionOnly, which is set
  // anew on each call, overriding a test's own value.
  RunResult Run(Viewer viewer) {
    settings.FullResolutionOnly = viewer == Viewer::None;
    const char* layout = viewer == Viewer::Zoomify ? "zoomify" : viewer == Viewer::DeepZoom ? "deepzoom" : "panojs";
    return Tile(FindLayout(layout), source, levelTable, settings, host);
  }
};

}  // namespace pyratile::testing
