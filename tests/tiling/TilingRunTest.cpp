/*
 * Drives whole tiling runs over small generated sources and judges them by the files left in the
 * output folder and by what the RecordingHost collected: statuses, messages and progress bars. A
 * test first creates a source, then adjusts the settings, and calls Run with a viewer layout. The
 * host's OnTurn hook is called during the run and lets a test watch the progress or set Stop at a
 * chosen moment. Source pixels come from Smooth, so ExpectTile can compute the colour a tile must
 * show at a given place. Where one test makes several runs, the host is replaced before each,
 * because its records would otherwise add up.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/TextFile.h"
#include "geometry/Geometry.h"
#include "imaging/Jpeg.h"
#include "source/VelmarUtils.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/RunFixture.h"
#include "tests/support/SourceFixtures.h"
#include "tiling/StripExport.h"
#include "tiling/TilingRun.h"
#include "viewers/Layout.h"

namespace pyratile {
namespace {

namespace fs = std::filesystem;
using testing::RecordingHost;
using testing::Rgba8;

const std::string kSep(1, kPathSeparator);

// Gentle gradients survive JPEG closely; every position still has its own colour.
Rgba8 Smooth(uint32_t x, uint32_t y) {
  // At x = 256, y = 300 this gives 64, 100, 69. The casts wrap: red starts again at x = 1024,
  // green at y = 768 and blue at x + y = 2048. The alpha is a constant 200 and is not compared,
  // since the tiles hold three channels.
  return {static_cast<uint8_t>(x / 4), static_cast<uint8_t>(y / 3), static_cast<uint8_t>((x + y) / 8), 200};
}

using testing::Viewer;

class TilingRunTest : public testing::RunFixture {
 protected:
  using RunFixture::UseKro;
  // An overload declared here hides the inherited UseKro, so the using-declaration above is needed
  // to keep the three-argument form callable.
  void UseKro(uint32_t width, uint32_t height) { UseKro(width, height, Smooth); }

  // Gives the path without its extension, as ExpectTile wants it. The indices count from zero:
  // level 0, column 3, row 2 ends in pano_00000_00003_00002, and level 0 is the full resolution.
  std::string PanoTile(uint32_t level, uint32_t column, uint32_t row) const {
    return out + "img" + kSep + "pano_" + PadIndex5(level) + "_" + PadIndex5(column) + "_" + PadIndex5(row);
  }

  // Compares whole texts, so a status that merely contains the text does not count.
  bool SawStatus(const std::string& text) const {
    return std::find(host.Statuses.begin(), host.Statuses.end(), text) != host.Statuses.end();
  }

  // The extension includes its dot, as in ".raw". Subfolders are searched too, because the layouts
  // nest their tiles.
  std::vector<std::string> FilesEndingIn(const std::string& extension) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(out))
      if (entry.path().extension() == extension) found.push_back(entry.path().string());
    return found;
  }

  // A run that reached its viewer's files and "View".
  void ExpectCompleted(const RunResult& result, const std::string& copying, const std::string& final) const {
    EXPECT_EQ(result.Outcome, RunOutcome::Completed);
    EXPECT_EQ(host.LastStatus(), final);
    // A status beginning with "Level " shows that smaller levels were made, which a run with
    // Viewer::None does not need. This helper is therefore for the viewer layouts.
    EXPECT_TRUE(std::any_of(host.Statuses.begin(), host.Statuses.end(),
                            [](const std::string& status) { return status.starts_with("Level "); }));
    EXPECT_TRUE(SawStatus(copying));
    EXPECT_TRUE(result.ViewerFilesWritten);
    EXPECT_TRUE(host.Messages.empty());
    EXPECT_TRUE(FilesEndingIn(".raw").empty());
  }
};

// The tile's size, and its colours at the corners and centre close to the source's.
void ExpectTile(const std::string& tile, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height) {
  // x0 and y0 are the source position of the tile's upper left pixel; the trace names the tile in
  // failures from the shared checks below.
  SCOPED_TRACE(tile);
  const RgbImage image = LoadJpeg(tile + ".jpg");
  // A failed ASSERT leaves this helper but not the calling test. It keeps the loop below from
  // reading pixels outside an image of the wrong size.
  ASSERT_EQ(image.Width, width);
  ASSERT_EQ(image.Height, height);
  for (const auto& [x, y] : {std::pair{0u, 0u}, {width - 1, height - 1}, {width / 2, height / 2}}) {
    // For the tile at 768, 512 with size 232 x 188, the last sample is pixel 231, 187 of the tile
    // and must show Smooth(999, 699).
    const Rgba8 expected = Smooth(x0 + x, y0 + y);
    const uint8_t* pixel = image.Row(y) + std::size_t{x} * 3;
    EXPECT_NEAR(pixel[0], expected.R, 6) << x << "," << y;
    EXPECT_NEAR(pixel[1], expected.G, 6) << x << "," << y;
    EXPECT_NEAR(pixel[2], expected.B, 6) << x << "," << y;
  }
}

TEST_F(TilingRunTest, NoneCutsTheFullResolutionTilesAndReportsTheirGrid) {
  UseKro(1000, 700);
  std::vector<int64_t> positions{0};
  // Notes the full-resolution bar's position whenever it differs from the last one noted, so turns
  // without progress add nothing to the list.
  host.OnTurn = [&](RecordingHost& h) {
    if (h.Bars[0].Position != positions.back()) positions.push_back(h.Bars[0].Position);
  };

  const RunResult result = Run(Viewer::None);

  EXPECT_EQ(result.Outcome, RunOutcome::Completed);
  EXPECT_EQ(host.LastStatus(), "Tiling completed (X = 4 / Y = 3)");
  EXPECT_TRUE(host.Messages.empty());
  EXPECT_FALSE(result.ViewerFilesWritten);
  // ColumnWidth and RowHeight count from one while file names count from zero, hence c + 1 and r +
  // 1 below. The last column is 1000 - 768 = 232 wide and the last band 700 - 512 = 188 high.
  const TileGrid grid = MakeTileGrid(1000, 700, 256);
  for (uint32_t r = 0; r < 3; ++r)
    for (uint32_t c = 0; c < 4; ++c)
      ExpectTile(PanoTile(0, c, r), c * 256, r * 256, grid.ColumnWidth(c + 1), grid.RowHeight(r + 1));
  EXPECT_TRUE(FilesEndingIn(".raw").empty());
  EXPECT_EQ(FilesEndingIn(".jpg").size(), 12u);
  EXPECT_FALSE(fs::exists(out + "PanoJS.html"));

  EXPECT_EQ(host.Bars[0].Maximum, 12);
  EXPECT_EQ(host.Bars[0].Position, 12);
  // Bars of two smaller levels are shown even though this layout cuts nothing but the 12
  // full-resolution tiles.
  EXPECT_TRUE(host.Bars[0].Visible && host.Bars[1].Visible && host.Bars[2].Visible);
  EXPECT_FALSE(host.Bars[3].Visible);
  // Tiles of the bands completed during the export move the bar one by one; the last band has no turn.
  EXPECT_EQ(positions, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));

  EXPECT_EQ(host.Statuses.front(), "Preparing data...");
  std::vector<std::string> exporting;
  std::copy_if(host.Statuses.begin(), host.Statuses.end(), std::back_inserter(exporting),
               [](const std::string& s) { return s.rfind("Exporting row", 0) == 0; });
  // There is one status per source row. The band number counts up from one, and the lines left
  // count down from 700 to 1.
  ASSERT_EQ(exporting.size(), 700u);
  EXPECT_EQ(exporting.front(), "Exporting row 1/3 (Image lines to process: 700)");
  EXPECT_EQ(exporting.back(), "Exporting row 3/3 (Image lines to process: 1)");
  EXPECT_TRUE(SawStatus("Converting tile to JPG (X=3/4 Y=2/3)"));
  EXPECT_TRUE(SawStatus("Creating row tiles"));
  EXPECT_TRUE(SawStatus("Converting X=4 Y=3 to JPG"));
  // Band 3 has 188 rows and never fills up during the export, so its tiles are converted
  // afterwards under the other wording, "Converting X=... Y=3 to JPG".
  EXPECT_FALSE(SawStatus("Converting tile to JPG (X=1/4 Y=3/3)"));
}

TEST_F(TilingRunTest, ConvertsABandCompletedByTheLastRowDuringTheExport) {
  UseSource("pano.tif");
  testing::TiffOptions tiff;
  // 512 is exactly two tiles each way, so the last source row also completes the last band. No
  // short band remains for the step after the export.
  tiff.Width = 512;
  tiff.Height = 512;
  ASSERT_TRUE(testing::WriteTiff(settings.SourcePath, tiff, Smooth));
  // The probe reads the file just written and fills in source.Info, so it has to come after
  // WriteTiff and before Run.
  source.ProbeTiff(host);
  ASSERT_TRUE(source.Info.Valid);

  EXPECT_EQ(Run(Viewer::None).Outcome, RunOutcome::Completed);

  EXPECT_EQ(host.LastStatus(), "Tiling completed (X = 2 / Y = 2)");
  EXPECT_TRUE(SawStatus("Converting tile to JPG (X=2/2 Y=2/2)"));
  // This wording belongs to the step after the export; here it must not appear, or tiles would
  // have been left over for it.
  EXPECT_TRUE(std::none_of(host.Statuses.begin(), host.Statuses.end(),
                           [](const std::string& s) { return s.rfind("Converting X=", 0) == 0; }));
  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t c = 0; c < 2; ++c) ExpectTile(PanoTile(0, c, r), c * 256, r * 256, 256, 256);
}

TEST_F(TilingRunTest, StopDuringTheExportLeavesTheTilesMadeAndNoStrip) {
  UseKro(300, 700);  // four channels: the alpha must not reach the strips
  host.OnTurn = [](RecordingHost& h) {
    // With 400 of 700 lines left the run is at row 300, which is 44 rows into band 2. Both tiles
    // of band 1 are written by then.
    if (h.LastStatus() == "Exporting row 2/3 (Image lines to process: 400)") h.Stop = true;
  };

  const RunResult result = Run(Viewer::None);
  EXPECT_EQ(result.Outcome, RunOutcome::Aborted);

  EXPECT_EQ(host.LastStatus(), "Tiling aborted");
  EXPECT_TRUE(SawStatus("Aborting..."));
  // An aborted run sets the bar back to zero, although two tiles were made.
  EXPECT_EQ(host.Bars[0].Position, 0);
  EXPECT_FALSE(result.ViewerFilesWritten);
  ExpectTile(PanoTile(0, 0, 0), 0, 0, 256, 256);
  ExpectTile(PanoTile(0, 1, 0), 256, 0, 44, 256);
  EXPECT_EQ(FilesEndingIn(".jpg").size(), 2u);
  // Rows 256 to 299 were exported into band 2; they go with the run.
  EXPECT_TRUE(FilesEndingIn(".raw").empty());
}

TEST_F(TilingRunTest, StopSeenAfterATileDropsTheRestOfItsBand) {
  UseKro(1000, 700);
  settings.Threads = 1;  // with workers, the tiles they had already started are finished too
  host.OnTurn = [](RecordingHost& h) {
    // The status counts from one, so this is the tile at column 0, row 0. The stop takes effect
    // before column 1 is converted.
    if (h.LastStatus() == "Converting tile to JPG (X=1/4 Y=1/3)") h.Stop = true;
  };

  EXPECT_EQ(Run(Viewer::None).Outcome, RunOutcome::Aborted);

  EXPECT_EQ(host.LastStatus(), "Tiling aborted");
  EXPECT_TRUE(SawStatus("Creating row tiles"));
  ExpectTile(PanoTile(0, 0, 0), 0, 0, 256, 256);
  EXPECT_FALSE(fs::exists(PanoTile(0, 1, 0) + ".jpg"));
  EXPECT_EQ(FilesEndingIn(".jpg").size(), 1u);
  EXPECT_TRUE(FilesEndingIn(".raw").empty());
}

// Whether every smaller level's bar has been filled: the run's last tile is reported.
bool LevelBarsFull(const RecordingHost& host) {
  // Stays false while no smaller level has a maximum yet. Without it, the loop would skip each bar
  // and report full at the very start of a run.
  bool any = false;
  for (int bar = 1; bar < kLevelBarCount; ++bar) {
    if (host.Bars[bar].Maximum == 0) continue;
    if (host.Bars[bar].Position < host.Bars[bar].Maximum) return false;
    any = true;
  }
  return any;
}

// Stopped at any point of the run, in either way of making the levels, with the band in memory or, too
// wide for it, in its file, with one worker or several: the run ends aborted, every tile is whole or
// missing, and no strip and no viewer file is written.
TEST_F(TilingRunTest, StopLeavesEveryTileWholeOrMissingAndNoViewerFile) {
  struct Case {
    const char* What;
    Viewer Layout;
    bool FromPixels;
    uint32_t Width, Height;
    uint16_t Tile;
    std::function<bool(const RecordingHost&)> StopAt;  // looked at in every turn
  };
  // The inner lambda holds its own copy of the text, since it is stored in a Case and called long
  // after this call has returned.
  const auto status = [](std::string text) {
    return [text](const RecordingHost& h) { return h.LastStatus() == text; };
  };
  // Bar 1 belongs to the first level below the full resolution; it moves once a tile of that level
  // is reported.
  const auto firstLevelTile = [](const RecordingHost& h) { return h.Bars[1].Position > 0; };
  ASSERT_LT(kStripBufferBudget / (11 * 1024 * 3), 1024u);  // the wide bands go through their file
  // The stop inside a wide band comes with 60 of 2100 lines left, at row 2040. That is row 1016 of
  // band 2, eight rows before the band is complete, so its strip file is in use but unfinished.
  // The 1025 x 1027 source ends in a column one pixel wide and a band three rows high.
  const Case cases[] = {
      {"after a tile", Viewer::None, false, 1000, 700, 256, status("Converting tile to JPG (X=1/4 Y=1/3)")},
      {"after a tile of a wide band", Viewer::None, false, 11 * 1024 - 24, 1030, 1024,
       status("Converting tile to JPG (X=1/11 Y=1/2)")},
      {"inside a wide band", Viewer::None, false, 11 * 1024 - 24, 2100, 1024,
       status("Exporting row 2/3 (Image lines to process: 60)")},
      {"at a smaller level's first tile, from the tiles", Viewer::PanoJS, false, 1000, 1300, 256, firstLevelTile},
      {"at a smaller level's first tile, from the pixels", Viewer::DeepZoom, true, 1025, 1027, 256, firstLevelTile},
      {"after the last tile, from the tiles", Viewer::Zoomify, false, 1000, 700, 256, LevelBarsFull},
      {"after the last tile, from the pixels", Viewer::DeepZoom, true, 1000, 700, 256, LevelBarsFull},
      {"after the last tile of Deep Zoom, from the tiles", Viewer::DeepZoom, false, 1000, 700, 256, LevelBarsFull},
  };
  for (const Case& c : cases) {
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::string(c.What) + ", " + std::to_string(threads) + " threads");
      // The folder is emptied for each run, or tiles of the previous one would be counted and
      // examined as if this run had made them.
      fs::remove_all(out);
      fs::create_directory(out);
      settings.TileSize = c.Tile;
      settings.Threads = threads;
      settings.Levels = c.FromPixels ? LevelSource::Pixels : LevelSource::Tiles;
      UseKro(c.Width, c.Height);
      // Replacing the host also drops its hook, so OnTurn must be set after this line.
      host = RecordingHost{};
      bool pressed = false;
      host.OnTurn = [&c, &pressed](RecordingHost& h) {
        // The request is latched: once the moment has been seen, Stop stays set in later turns,
        // even when the status has moved on and StopAt would answer false again.
        pressed = pressed || c.StopAt(h);
        h.Stop = pressed;
      };

      const RunResult result = Run(c.Layout);
      EXPECT_EQ(result.Outcome, RunOutcome::Aborted);

      // Shows that the awaited moment really came, so the checks below do examine a run stopped
      // where the case says.
      ASSERT_TRUE(pressed);
      EXPECT_EQ(host.LastStatus(), "Tiling aborted");
      EXPECT_FALSE(result.ViewerFilesWritten);
      int tiles = 0;
      for (const auto& entry : fs::recursive_directory_iterator(out)) {
        const std::string extension = entry.path().extension().string();
        // Besides folders, tiles and the lock file may remain. A strip, a page or a properties
        // file fails here.
        EXPECT_TRUE(entry.is_directory() || extension == ".jpg" || entry.path().filename() == ".pyratile.lock")
            << entry.path();
        if (extension != ".jpg") continue;
        ++tiles;
        // A tile cut off in the middle of writing would not decode as a whole image, so each one
        // present is loaded.
        EXPECT_FALSE(LoadJpeg(entry.path().string()).Empty()) << entry.path();
      }
      // Without a single tile the loop above would have proved nothing about whole tiles.
      EXPECT_GT(tiles, 0);
      if (c.Layout != Viewer::None) continue;
      // The full resolution's tiles are at the sizes of their places. (Smooth's colours wrap past x = 1024,
      // so only the first tile's are compared.)
      EXPECT_EQ(host.Bars[0].Position, 0);
      const TileGrid grid = MakeTileGrid(c.Width, c.Height, c.Tile);
      ExpectTile(PanoTile(0, 0, 0), 0, 0, grid.TileWidth, grid.TileHeight);
      for (uint32_t r = 0; r < grid.Rows; ++r) {
        for (uint32_t column = 0; column < grid.Columns; ++column) {
          // A missing tile is allowed after a stop; one that exists must have the full size of its
          // place in the grid.
          if (!fs::exists(PanoTile(0, column, r) + ".jpg")) continue;
          const RgbImage tile = LoadJpeg(PanoTile(0, column, r) + ".jpg");
          EXPECT_EQ(tile.Width, grid.ColumnWidth(column + 1)) << column << "," << r;
          EXPECT_EQ(tile.Height, grid.RowHeight(r + 1)) << column << "," << r;
        }
      }
    }
  }
}

TEST_F(TilingRunTest, BandsTooWideToBeHeldInMemoryGoThroughTheirFile) {
  // Eleven 1024-pixel tiles share a budget that holds less than a whole tile of each.
  ASSERT_LT(kStripBufferBudget / 11, 1024u * 1024 * 3);
  settings.TileSize = 1024;
  // The width is 11240, so column 10 is 11240 - 10240 = 1000 pixels wide. Band 2 holds the
  // remaining 1030 - 1024 = 6 rows.
  UseKro(11 * 1024 - 24, 1030);

  EXPECT_EQ(Run(Viewer::None).Outcome, RunOutcome::Completed);

  EXPECT_EQ(host.LastStatus(), "Tiling completed (X = 11 / Y = 2)");
  for (const uint32_t c : {0u, 10u}) {
    ExpectTile(PanoTile(0, c, 0), c * 1024, 0, c == 10 ? 1000 : 1024, 1024);
    ExpectTile(PanoTile(0, c, 1), c * 1024, 1024, c == 10 ? 1000 : 1024, 6);
  }
  EXPECT_TRUE(FilesEndingIn(".raw").empty());
}

TEST_F(TilingRunTest, ATruncatedSourceReportsTheReadErrorAndCompletesWithWhatWasRead) {
  // Two columns and three bands: the bands start at rows 0, 256 and 512. The data ends inside row
  // 400, so band 2 is cut short and band 3 gets no row.
  UseKro(300, 600);
  // Keep the header, 400 whole rows and the start of one more.
  fs::resize_file(settings.SourcePath, 20 + 400 * 300 * 4 + 100);

  const RunResult result = Run(Viewer::None);

  // A read error does not fail the run. It is told apart by ReadFailed and the one message, while
  // the outcome stays Completed.
  EXPECT_EQ(result.Outcome, RunOutcome::Completed);
  EXPECT_TRUE(result.ReadFailed);
  // Rows count from zero, so the first row that could not be read has the same number as the count
  // of whole rows, 400.
  EXPECT_EQ(result.FailedRow, 400u);
  EXPECT_FALSE(result.ReadFailure.empty());
  EXPECT_EQ(host.Messages, std::vector<std::string>{"Read file error"});
  EXPECT_EQ(host.LastStatus(), "Tiling completed (X = 2 / Y = 3)");
  ExpectTile(PanoTile(0, 1, 0), 256, 0, 44, 256);
  // Band 2 starts at row 256, so row 100 of this tile is source row 356, which was read, and row
  // 144 is source row 400, which was not.
  const RgbImage partial = LoadJpeg(PanoTile(0, 0, 1) + ".jpg");
  ASSERT_EQ(partial.Height, 256u);
  EXPECT_NEAR(partial.Row(100)[0], Smooth(0, 356).R, 6);
  EXPECT_NEAR(partial.Row(100)[1], Smooth(0, 356).G, 6);
  // From the short row 400 on nothing was cut: white (row 144 a little less, blurred by its neighbour above).
  for (const auto& [y, least] : {std::pair{144u, 220}, {150u, 245}, {200u, 245}})
    for (int sample = 0; sample < 3; ++sample) EXPECT_GE(partial.Row(y)[sample], least) << y;
  // Band 3 would start at row 512, past the end of the data, so it is not cut at all instead of
  // becoming white tiles.
  EXPECT_FALSE(fs::exists(PanoTile(0, 0, 2) + ".jpg"));
  EXPECT_TRUE(FilesEndingIn(".raw").empty());
}

TEST_F(TilingRunTest, ATruncatedBandTooWideForMemoryIsCompletedWhiteThroughItsFile) {
  // The source ends before the buffer of this band's rows was first written to the band's file.
  settings.TileSize = 1024;
  UseKro(11 * 1024 - 24, 1030);
  const uint32_t rowsRead = 500;
  // A row takes 11240 * 3 = 33720 bytes in the strip. Together the two checks pin the case: the
  // buffer holds fewer than 1024 rows, so the band needs its file, but more than the 500 rows
  // read, so the buffer was not yet full when the source ended.
  ASSERT_LT(kStripBufferBudget / ((11 * 1024 - 24) * 3), 1024u);
  ASSERT_GT(kStripBufferBudget / ((11 * 1024 - 24) * 3), rowsRead);
  fs::resize_file(settings.SourcePath, 20 + uint64_t{rowsRead} * (11 * 1024 - 24) * 4);

  const RunResult result = Run(Viewer::None);

  EXPECT_EQ(result.Outcome, RunOutcome::Completed);
  EXPECT_EQ(result.FailedRow, rowsRead);
  for (const uint32_t c : {0u, 10u}) {
    const RgbImage tile = LoadJpeg(PanoTile(0, c, 0) + ".jpg");
    ASSERT_EQ(tile.Height, 1024u) << c;
    // Red is 0 at both columns, as 10240 / 4 = 2560 wraps to 0. That is far from the 255 of a
    // white row.
    EXPECT_NEAR(tile.Row(200)[0], Smooth(c * 1024, 200).R, 6) << c;
    // Row 510 lies ten rows below the last one read, clear of the blur at the edge. Row 1023 is
    // the band's last.
    for (const uint32_t y : {510u, 1023u}) EXPECT_GE(tile.Row(y)[1], 245) << c << " row " << y;
  }
  EXPECT_TRUE(FilesEndingIn(".raw").empty());
}

TEST_F(TilingRunTest, ATruncatedSourceStillGetsItsSmallerLevelsAndViewerFiles) {
  UseKro(300, 600);
  fs::resize_file(settings.SourcePath, 20 + 400 * 300 * 4);
  // The counts add up as 4 + 1 + 1 = 6 for PanoJS and Zoomify from the tiles. Deep Zoom has levels
  // 10 to 0, which makes 4 + 10 = 14. From the pixels the second level has two tiles instead of
  // one: 4 + 2 + 1 = 7 and 4 + 2 + 9 = 15.
  struct Case {
    Viewer Layout;
    bool FromPixels;
    std::string Final;
  };
  // The tiles of band 3 were never cut. Made from the tiles, the levels below are made from those that
  // exist: 2 x 2, then 1 x 1 at each level below. Made from the pixels, every smaller level is whole,
  // white where the rows were not read: 2 x 2, then 1 x 2, then 1 x 1 at each level below. Only the
  // tiles written are counted.
  for (const Case& c : {Case{Viewer::PanoJS, false, "Tiling completed. 6 tiles created"},
                        Case{Viewer::Zoomify, false, "Tiling completed. 6 tiles created"},
                        Case{Viewer::DeepZoom, false, "Tiling completed. 14 tiles created"},
                        Case{Viewer::PanoJS, true, "Tiling completed. 7 tiles created"},
                        Case{Viewer::DeepZoom, true, "Tiling completed. 15 tiles created"}}) {
    SCOPED_TRACE(c.Final);
    settings.Levels = c.FromPixels ? LevelSource::Pixels : LevelSource::Tiles;
    host = RecordingHost{};
    const RunResult result = Run(c.Layout);
    EXPECT_EQ(result.Outcome, RunOutcome::Completed);
    EXPECT_TRUE(result.ReadFailed);
    EXPECT_EQ(result.FailedRow, 400u);
    EXPECT_EQ(host.Messages, std::vector<std::string>{"Read file error"});
    EXPECT_EQ(host.LastStatus(), c.Final);
    EXPECT_TRUE(result.ViewerFilesWritten);
  }
}

TEST_F(TilingRunTest, AFolderThatCannotBeCreatedFailsTheRunWithoutWritingMore) {
  struct Case {
    Viewer Layout;
    // The folder the layout puts its tiles under, relative to the output folder.
    std::string Blocked;
  };
  for (const Case& c : {Case{Viewer::PanoJS, "img"}, Case{Viewer::None, "img"}, Case{Viewer::Zoomify, "img"},
                        Case{Viewer::DeepZoom, "ClientBin"}}) {
    SCOPED_TRACE(c.Blocked);
    // Each case gets a fresh folder, removed at the end of its turn. Both out and
    // settings.OutputDirText must point to it: the checks use the first, the run the second.
    testing::ScratchFolder place;
    out = place.Path() + kSep;
    settings.OutputDirText = out;
    host = RecordingHost{};
    UseKro(300, 200);
    testing::WriteBytes(out + c.Blocked, {1, 2, 3});  // a file where a folder must go

    const RunResult result = Run(c.Layout);

    EXPECT_EQ(result.Outcome, RunOutcome::Failed);
    ASSERT_EQ(host.Messages.size(), 1u);
    EXPECT_NE(host.Messages[0].find(out + c.Blocked), std::string::npos) << host.Messages[0];
    EXPECT_EQ(host.LastStatus(), "Tiling failed");
    EXPECT_TRUE(std::none_of(host.Statuses.begin(), host.Statuses.end(),
                             [](const std::string& s) { return s.rfind("Tiling completed", 0) == 0; }));
    EXPECT_FALSE(result.ViewerFilesWritten);
    // The one entry left is the blocking file itself, so the failed run has left nothing of its
    // own beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
  }
}

TEST_F(TilingRunTest, AFullDiskFailsTheRunNamingTheFile) {
  UseKro(1000, 700);
  const std::string small = scratch / "small";
  fs::create_directory(small);
  // Mounting needs privileges that a test run often lacks; then the test is skipped instead of
  // failed.
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=128k") != 0) GTEST_SKIP() << "cannot mount a small tmpfs here";
  settings.OutputDirText = small + kSep;

  const RunResult result = Run(Viewer::PanoJS);
  // Unmounted before the first check, because a failed ASSERT returns at once and would leave the
  // mount inside the scratch folder. The checks below rely on the host's records and not on files
  // there.
  umount(small.c_str());

  EXPECT_EQ(result.Outcome, RunOutcome::Failed);
  ASSERT_EQ(host.Messages.size(), 1u);
  // The smaller levels are made beside the full resolution: the disk may fill with a tile of either.
  EXPECT_NE(host.Messages[0].find(small + kSep + "img" + kSep + "pano_0000"), std::string::npos) << host.Messages[0];
  EXPECT_NE(host.Messages[0].find("No space left on device"), std::string::npos) << host.Messages[0];
  EXPECT_EQ(host.LastStatus(), "Tiling failed");
}

TEST_F(TilingRunTest, AScaledTileThatCannotBeWrittenFailsTheRun) {
  UseKro(600, 300);
  // A folder takes the name of the first tile of level 1. The full-resolution tiles can still be
  // written, so the failure has to come from making the smaller level.
  fs::create_directories(out + "img" + kSep + "pano_00001_00000_00000.jpg");

  EXPECT_EQ(Run(Viewer::PanoJS).Outcome, RunOutcome::Failed);

  ASSERT_EQ(host.Messages.size(), 1u);
  EXPECT_NE(host.Messages[0].find("pano_00001_00000_00000.jpg"), std::string::npos) << host.Messages[0];
  EXPECT_EQ(host.LastStatus(), "Tiling failed");
  EXPECT_FALSE(fs::exists(out + "PanoJS.html"));
}

TEST_F(TilingRunTest, RefusesPanoJSColumnNumbersBeyondFiveDigitsBeforeWriting) {
  UseSource("wide.kro");
  testing::KroHeader header;
  // That makes 12800001 pixels. At 128 a tile, one pixel fewer would give 100000 columns, numbered
  // 0 to 99999, which still fit in five digits.
  header.Width = 128 * 100000 + 1;  // 100001 columns: the last one would be numbered 100000
  header.Height = 1;
  testing::WriteSparseKro(settings.SourcePath, header);
  source.ProbeKro(host);
  ASSERT_TRUE(source.Info.Valid);
  settings.TileSize = 128;

  // Viewer::None uses the same pano_ names with five digits as PanoJS, so the limit holds for it
  // too.
  EXPECT_EQ(Run(Viewer::None).Outcome, RunOutcome::Failed);

  ASSERT_EQ(host.Messages.size(), 1u);
  EXPECT_NE(host.Messages[0].find("99999"), std::string::npos) << host.Messages[0];
  EXPECT_EQ(host.LastStatus(), "Tiling failed");
  EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(TilingRunTest, RefusesASourceThatIsMissingOrNotValid) {
  UseKro(64, 64);
  // Runs once with the current fault and expects a refusal before the first status is set and
  // before a file is written.
  const auto refuse = [&](const char* what) {
    SCOPED_TRACE(what);
    host = RecordingHost{};
    EXPECT_EQ(Run(Viewer::PanoJS).Outcome, RunOutcome::Refused);
    EXPECT_EQ(host.Messages, std::vector<std::string>{"File not found or bad file!"});
    EXPECT_TRUE(host.Statuses.empty());
    EXPECT_TRUE(fs::is_empty(out));
  };
  source.Info.Width = 0;
  refuse("width 0");
  // Each fault is taken back before the next is set, so every refusal has a single cause. Removing
  // the file comes last, as it is not undone.
  source.Info.Width = 64;
  source.Info.Valid = false;
  refuse("not valid");
  source.Info.Valid = true;
  fs::remove(settings.SourcePath);
  refuse("missing");
}

TEST_F(TilingRunTest, AnyOtherTileSizeBecomes256) {
  UseKro(600, 200);
  // At 300 the source would have two columns; cut at 256 it has three, the last 600 - 512 = 88
  // wide. The single band is just 200 rows high, less than a tile.
  settings.TileSize = 300;

  const RunResult result = Run(Viewer::None);

  EXPECT_EQ(result.TileWidth, 256);
  EXPECT_EQ(host.LastStatus(), "Tiling completed (X = 3 / Y = 1)");
  ExpectTile(PanoTile(0, 2, 0), 512, 0, 88, 200);
}

TEST_F(TilingRunTest, PanoJSBuildsEveryLevelAndItsPage) {
  UseKro(1000, 700);

  const RunResult result = Run(Viewer::PanoJS);

  // 17 is 4 x 3 tiles at 1000 x 700, 2 x 2 at 500 x 350 and one at 250 x 175.
  ExpectCompleted(result, "Copying PanoJS files", "Tiling completed. 17 tiles created");
  EXPECT_EQ(result.TilePrefix, out + "img" + kSep + "pano_00000_");
  ExpectTile(PanoTile(0, 3, 2), 768, 512, 232, 188);
  // Level 1 is 500 pixels wide, so its second column has 500 - 256 = 244.
  EXPECT_EQ(LoadJpeg(PanoTile(1, 1, 1) + ".jpg").Width, 244u);
  EXPECT_EQ(LoadJpeg(PanoTile(2, 0, 0) + ".jpg").Width, 250u);
  EXPECT_TRUE(fs::exists(out + "PanoJS.html"));
}

TEST_F(TilingRunTest, ZoomifyNumbersItsLevelsTowardsTheFullResolution) {
  UseKro(1000, 700);
  settings.TileSize = 512;  // Zoomify tiles are 256 whatever the field says

  const RunResult result = Run(Viewer::Zoomify);

  ExpectCompleted(result, "Copying OpenZoom files", "Tiling completed. 17 tiles created");
  // The names read tier-column-row. Tier 2 is the full resolution and tier 0 the smallest, the
  // reverse of the PanoJS numbering.
  const std::string group = out + "img" + kSep + "TileGroup0" + kSep;
  ExpectTile(group + "2-3-2", 768, 512, 232, 188);
  ExpectTile(group + "2-0-0", 0, 0, 256, 256);
  EXPECT_TRUE(fs::exists(group + "1-1-1.jpg"));
  EXPECT_TRUE(fs::exists(group + "0-0-0.jpg"));
  EXPECT_TRUE(fs::exists(out + "img" + kSep + "ImageProperties.xml"));
  EXPECT_TRUE(fs::exists(out + "OpenZoom.html"));
}

TEST_F(TilingRunTest, DeepZoomCountsTheTilesItsPyramidReallyHas) {
  UseKro(1000, 700);

  const RunResult result = Run(Viewer::DeepZoom);

  // Levels 10 (4 x 3), 9 (2 x 2), 8 to 0 (one tile each).
  ExpectCompleted(result, "Copying Deep Zoom files", "Tiling completed. 25 tiles created");
  const std::string root = out + "ClientBin" + kSep + "GeneratedImages" + kSep + "dzc_output_images" + kSep;
  EXPECT_EQ(result.TilePrefix, root + "img_files" + kSep);
  // Each level has a folder named by its number, with the tiles inside named column_row.
  ExpectTile(result.TilePrefix + "10" + kSep + "3_2", 768, 512, 232, 188);
  const RgbImage smallest = LoadJpeg(result.TilePrefix + "0" + kSep + "0_0.jpg");
  // Ten halvings, rounded up, bring 1000 down to 1, since 1000 is not above 2^10 = 1024; the
  // height of 700 gets there as well.
  EXPECT_EQ(smallest.Width, 1u);
  EXPECT_EQ(smallest.Height, 1u);
  EXPECT_TRUE(fs::exists(root + "img.xml"));
  EXPECT_TRUE(fs::exists(out + "ClientBin" + kSep + "GeneratedImages" + kSep + "dzc_output.xml"));
  EXPECT_TRUE(fs::exists(out + "DeepZoom.html"));
}

TEST_F(TilingRunTest, TheCompletionCountAndNumtilesCountTheTilesWritten) {
  // The sums are 6 + 2 + 1 = 9 for Zoomify, 6 + 2 = 8 for PanoJS, and 782 + 391 + 196 + 98 + 49 +
  // 25 + 13 + 7 + 4 + 2 + 1 = 1568 for the wide source.
  struct Case {
    Viewer Layout;
    uint32_t Width, Height;
    uint16_t TileSize;
    int64_t Tiles;
  };
  // 513 x 300: 3 x 2 tiles, then a 256-pixel and a one-pixel column; Zoomify goes on to a tier of one
  // tile, where PanoJS stops with the longer side halved to 256. 100000 x 100 at 128: 782 columns halved
  // ten times, rounding up.
  for (const Case& c : {Case{Viewer::Zoomify, 513, 300, 256, 9}, Case{Viewer::PanoJS, 513, 300, 256, 8},
                        Case{Viewer::PanoJS, 100000, 100, 128, 1568}}) {
    SCOPED_TRACE(c.Tiles);
    host = RecordingHost{};
    // An output folder for each case, since the .jpg files in it are counted and must stem from
    // one run.
    UseOutput(scratch / ("count " + std::string(ViewerName(c.Layout)) + std::to_string(c.Width)));
    UseKro(c.Width, c.Height);
    settings.TileSize = c.TileSize;
    const RunResult result = Run(c.Layout);
    EXPECT_EQ(result.TileCount, c.Tiles);
    EXPECT_EQ(static_cast<int64_t>(FilesEndingIn(".jpg").size()), c.Tiles);
    EXPECT_EQ(host.LastStatus(), "Tiling completed. " + FormatThousands(c.Tiles) + " tiles created");
    if (c.Layout == Viewer::Zoomify) {
      const std::string properties = ReadWholeFile(out + "img" + kSep + "ImageProperties.xml");
      EXPECT_NE(properties.find("NUMTILES=\"9\""), std::string::npos) << properties;
    }
  }
}

TEST_F(TilingRunTest, ZoomifyOfANarrowSourceDescribesAndNumbersTheTilesAtTheSizeTheyAreCut) {
  // 200 x 500: tiles of 200 x 256 in two rows. Cut at 256, one level below; counted with the source
  // width as tile size it would have been two levels and three rows.
  UseKro(200, 500);
  const RunResult result = Run(Viewer::Zoomify);

  ExpectCompleted(result, "Copying OpenZoom files", "Tiling completed. 3 tiles created");
  const std::string root = out + "img" + kSep;
  // The whole file is compared, its line end included.
  EXPECT_EQ(ReadWholeFile(root + "ImageProperties.xml"),
            "<IMAGE_PROPERTIES WIDTH=\"200\" HEIGHT=\"500\" NUMTILES=\"3\" NUMIMAGES=\"1\" VERSION=\"1.8\" "
            "TILESIZE=\"256\" />\r\n");
  // Tier 1, column 0, row 1: the second band starts at row 256 and keeps 500 - 256 = 244 rows.
  ExpectTile(root + "TileGroup0" + kSep + "1-0-1", 0, 256, 200, 244);
  const RgbImage smallest = LoadJpeg(root + "TileGroup0" + kSep + "0-0-0.jpg");
  EXPECT_EQ(smallest.Width, 100u);
  EXPECT_EQ(smallest.Height, 250u);
}

TEST_F(TilingRunTest, IiifWritesEveryRequestAClientMakesAndItsInfo) {
  UseKro(200, 600);
  settings.Iiif = IiifVersion::V2;
  // The id is given with a slash at its end; the manifest and info.json checked below carry it
  // without, so joined addresses have no double slash.
  settings.IiifId = "https://example.org/iiif/pano/";

  const RunResult result = Tile(FindLayout("iiif"), source, levelTable, settings, host);

  // Levels 200 x 600, 100 x 300, 50 x 150: 3 + 2 + 1 tiles, and the full-resolution ones again under
  // the explicit width beside the canonical "full". The whole image joined from the tiles at "full/full",
  // and the smallest level under each form of its size and by its explicit region too.
  ExpectCompleted(result, "Copying IIIF files", "Tiling completed. 6 tiles created");
  const std::string root = out + "pano" + kSep;
  EXPECT_EQ(result.TilePrefix, root);
  std::vector<std::string> tiles;
  // Paths are made relative with forward slashes and then sorted, because a directory iterator
  // gives its entries in no fixed order.
  for (const std::string& tile : FilesEndingIn(".jpg")) tiles.push_back(fs::relative(tile, root).generic_string());
  std::sort(tiles.begin(), tiles.end());
  // A path reads region/size/rotation/quality. In "0,512,200,88/100,/0/default.jpg" the 200 x 88
  // pixels from row 512 on are scaled to a width of 100, so the height becomes 44. Twelve files
  // stand here for the six tiles counted, as further names of the same image do not raise the
  // count.
  EXPECT_EQ(tiles,
            (std::vector<std::string>{
                "0,0,200,256/200,/0/default.jpg", "0,0,200,256/full/0/default.jpg", "0,0,200,512/100,/0/default.jpg",
                "0,0,200,600/50,/0/default.jpg", "0,256,200,256/200,/0/default.jpg", "0,256,200,256/full/0/default.jpg",
                "0,512,200,88/100,/0/default.jpg", "0,512,200,88/200,/0/default.jpg", "0,512,200,88/full/0/default.jpg",
                "full/50,/0/default.jpg", "full/50,150/0/default.jpg", "full/full/0/default.jpg"}));
  ExpectTile(root + "0,512,200,88/full/0/default", 0, 512, 200, 88);
  ExpectTile(root + "full/full/0/default", 0, 0, 200, 600);
  // The region that covers the whole source and the word "full" ask for the same image, so both
  // files must match byte for byte.
  EXPECT_EQ(ReadWholeFile(root + "0,0,200,600/50,/0/default.jpg"), ReadWholeFile(root + "full/50,/0/default.jpg"));
  const std::string manifest = ReadWholeFile(root + "manifest.json");
  EXPECT_NE(manifest.find("\"resource\": {\"@id\": \"https://example.org/iiif/pano/full/full/0/default.jpg\""),
            std::string::npos)
      << manifest;
  EXPECT_EQ(ReadWholeFile(root + "0,512,200,88/200,/0/default.jpg"),
            ReadWholeFile(root + "0,512,200,88/full/0/default.jpg"));
  for (const auto& [tile, width, height] :
       {std::tuple{"0,512,200,88/100,/0/default.jpg", 100u, 44u}, std::tuple{"full/50,/0/default.jpg", 50u, 150u}}) {
    const RgbImage image = LoadJpeg(root + tile);
    EXPECT_EQ(image.Width, width) << tile;
    EXPECT_EQ(image.Height, height) << tile;
  }
  const std::string info = ReadWholeFile(root + "info.json");
  EXPECT_NE(info.find("\"@id\": \"https://example.org/iiif/pano\","), std::string::npos) << info;
  EXPECT_TRUE(fs::exists(root + "info.js"));
  EXPECT_NE(ReadWholeFile(out + "IIIF.html").find("showIIIF('viewer', 'pano/info.json');"), std::string::npos);
}

TEST_F(TilingRunTest, StopPressedBeforeTheRunBeganEndsItBeforeAnythingIsWritten) {
  // A Ctrl-C or SIGTERM while the source was probed: the run must not clear it.
  UseKro(1000, 700);
  for (Viewer viewer : {Viewer::PanoJS, Viewer::Zoomify, Viewer::DeepZoom, Viewer::None}) {
    SCOPED_TRACE(testing::ViewerName(viewer));
    host = RecordingHost{};
    // Set before Run and still set afterwards: the run may read the request but must not reset it.
    host.Stop = true;

    EXPECT_EQ(Run(viewer).Outcome, RunOutcome::Aborted);

    EXPECT_EQ(host.LastStatus(), "Tiling aborted");
    EXPECT_TRUE(host.Stop);
    // Since nothing is written, the folder is empty again for the next viewer without being
    // cleared.
    EXPECT_TRUE(fs::is_empty(out));
  }
}

// The argument is in milliseconds. Parts of a second are cut off, so 59900 shows 59 and not a full
// minute; 3725000 is 3600 + 120 + 5 seconds. Hours wrap after a day, so 25 hours show as 01.
TEST(ElapsedTimeSuffixTest, ShowsWholeSecondsAsATimeOfDay) {
  EXPECT_EQ(ElapsedTimeSuffix(0), ". Elapsed time : 00:00:00");
  EXPECT_EQ(ElapsedTimeSuffix(59900), ". Elapsed time : 00:00:59");
  EXPECT_EQ(ElapsedTimeSuffix(3725000), ". Elapsed time : 01:02:05");
  EXPECT_EQ(ElapsedTimeSuffix(25 * 3600 * 1000LL), ". Elapsed time : 01:00:00");
}

}  // namespace
}  // namespace pyratile
