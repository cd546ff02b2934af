// A run writes only its own files, only inside its own folder: one run per folder at a time, never
// over its source, never through a link planted in the folder.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>

#include "tests/faults/FaultRun.h"
#include "tests/support/CliProcess.h"
#include "tiling/OutputFolder.h"
#include "viewers/ViewerPack.h"

namespace pyratile::faults {
namespace {

using testing::CliRun;

// Every entry below folder: a file's bytes, a link's target, or "folder".
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().string();
    if (entry.is_symlink()) {
      entries[path] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[path] = "folder";
    } else {
      entries[path] = testing::ReadText(path);
    }
  }
  return entries;
}

std::string WithoutSeparator(const std::string& folder) { return folder.substr(0, folder.size() - 1); }

class OutputSafetyTest : public FaultRun {};

TEST_F(OutputSafetyTest, ARunIntoAFolderThatAnotherRunHoldsIsRefusedAtOnceAndWritesNothing) {
  UseKro(600, 400);
  {
    const OutputFolderLock other(out);
    const auto before = Snapshot(out);
    ExpectFailedWith(Run(Viewer::PanoJS),
                     "Another run is writing into the output folder " + WithoutSeparator(out) + ".");
    EXPECT_EQ(Snapshot(out), before);

    // Meanwhile a run into another folder goes its way.
    const std::string held = out;
    UseOutput(scratch / "elsewhere");
    host = RecordingHost{};
    EXPECT_EQ(Run(Viewer::Zoomify).Outcome, RunOutcome::Completed);
    ExpectCompletePyramid(Viewer::Zoomify, 600, 400, 90);
    UseOutput(held);
  }
  host = RecordingHost{};
  ASSERT_EQ(Run(Viewer::PanoJS).Outcome, RunOutcome::Completed);
  ExpectCompletePyramid(Viewer::PanoJS, 600, 400, 90);
  EXPECT_FALSE(fs::exists(out + kLockFileName));
}

TEST_F(OutputSafetyTest, OfTwoProgramsIntoOneFolderTheSecondIsRefusedAndTheFirstCompletes) {
  UseKro(256, 20000);
  const std::string first = scratch / "first.";
  const pid_t running = testing::StartCli(PYRATILE_CLI, {settings.SourcePath, "-o", out, "-j", "1"}, first);
  ASSERT_TRUE(testing::WaitForText(first + "stdout", "Exporting row"));
  // Held still in the middle of its export, the first program keeps the folder for as long as this takes.
  ::kill(running, SIGSTOP);
  const auto before = Snapshot(out);

  const std::string second = scratch / "second.";
  const CliRun refused = testing::FinishCli(
      testing::StartCli(PYRATILE_CLI, {settings.SourcePath, "-o", out, "--viewer", "zoomify"}, second), second);
  EXPECT_EQ(refused.Exit, 1);
  EXPECT_NE(refused.Err.find("Another run is writing into the output folder " + WithoutSeparator(out)),
            std::string::npos)
      << refused.Err;
  EXPECT_EQ(Snapshot(out), before);

  ::kill(running, SIGCONT);
  const CliRun completed = testing::FinishCli(running, first);
  EXPECT_EQ(completed.Exit, 0) << completed.Err;
  EXPECT_EQ(completed.Err, "");
  EXPECT_FALSE(fs::exists(out + kLockFileName));
}

// The source at one of the paths a run writes: the file itself, the file that the run knows by a link,
// or a hard link of it. (A link to the source there is replaced like any other link, see below.)
enum class Reach { Itself, ThroughLink, HardLink };

struct SourceAtOutputCase {
  const char* Name;
  Viewer Layout;
  const char* Path;  // below the output folder, "/" between folders
  Reach How;
  std::optional<IiifVersion> Iiif = {};  // the IIIF layout instead
  uint16_t Tile = 128;
  uint32_t Width = 200, Height = 100;
  TileFormat Format = TileFormat::Jpeg;
};

void PrintTo(const SourceAtOutputCase& c, std::ostream* out) { *out << c.Name; }

class SourceAtOutputTest : public FaultRun, public ::testing::WithParamInterface<SourceAtOutputCase> {};

TEST_P(SourceAtOutputTest, IsRefusedBeforeAnythingIsWrittenAndTheSourceStaysAsItWas) {
  const SourceAtOutputCase& c = GetParam();
  // One tile of 200 x 100: the strip of a Zoomify run is "TileGroup0/0-0-0.raw", of Deep Zoom "8/0_0.raw".
  settings.TileSize = c.Tile;
  settings.Format = c.Format;
  UseKro(c.Width, c.Height);
  const std::string at = out + c.Path;
  fs::create_directories(FolderOf(at));
  if (c.How == Reach::Itself) {
    fs::rename(settings.SourcePath, at);
    settings.SourcePath = at;
    source.Info.FileName = at;
  } else if (c.How == Reach::ThroughLink) {
    fs::rename(settings.SourcePath, at);
    fs::create_symlink(at, settings.SourcePath);
  } else {
    fs::create_hard_link(settings.SourcePath, at);
  }
  const std::string sourceBytes = testing::ReadText(settings.SourcePath);
  const auto before = Snapshot(out);

  ExpectFailedWith(c.Iiif ? RunIiif(*c.Iiif) : Run(c.Layout), "would write over its own source " + settings.SourcePath);
  EXPECT_EQ(testing::ReadText(settings.SourcePath), sourceBytes);
  EXPECT_EQ(Snapshot(out), before);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SourceAtOutputTest,
    ::testing::Values(
        SourceAtOutputCase{"ZoomifyStrip", Viewer::Zoomify, "img/TileGroup0/0-0-0.raw", Reach::Itself},
        SourceAtOutputCase{"PanoJSStrip", Viewer::None, "img/pano_00000_00000_00000.raw", Reach::HardLink},
        SourceAtOutputCase{"DeepZoomStrip", Viewer::DeepZoom,
                           "ClientBin/GeneratedImages/dzc_output_images/img_files/8/0_0.raw", Reach::ThroughLink},
        SourceAtOutputCase{"DeepZoomLowerTile", Viewer::DeepZoom,
                           "ClientBin/GeneratedImages/dzc_output_images/img_files/0/0_0.jpg", Reach::HardLink},
        SourceAtOutputCase{"PanoJSPage", Viewer::PanoJS, "PanoJS.html", Reach::HardLink},
        SourceAtOutputCase{"ZoomifyDescriptor", Viewer::Zoomify, "img/ImageProperties.xml", Reach::HardLink},
        // IIIF: 200 x 100 in tiles of 128 is two tiles, then the whole image at 100 x 50.
        SourceAtOutputCase{"IiifTile", Viewer::None, "pano/0,0,128,100/128,100/0/default.jpg", Reach::Itself,
                           IiifVersion::V3},
        SourceAtOutputCase{"IiifStrip", Viewer::None, "pano/128,0,72,100/72,/0/default.raw", Reach::HardLink,
                           IiifVersion::V2},
        SourceAtOutputCase{"IiifLowerTile", Viewer::None, "pano/full/100,50/0/default.jpg", Reach::ThroughLink,
                           IiifVersion::V3},
        SourceAtOutputCase{"IiifWholeImage", Viewer::None, "pano/full/max/0/default.jpg", Reach::Itself,
                           IiifVersion::V3, 1024},
        // A WebP service's JPEG twin of a tile, and of the whole image.
        SourceAtOutputCase{"IiifJpegTwin", Viewer::None, "pano/128,0,72,100/72,100/0/default.jpg", Reach::HardLink,
                           IiifVersion::V3, 128, 200, 100, TileFormat::Webp},
        SourceAtOutputCase{"IiifWholeImageJpegTwin", Viewer::None, "pano/full/max/0/default.jpg", Reach::Itself,
                           IiifVersion::V3, 1024, 200, 100, TileFormat::Webp},
        SourceAtOutputCase{"IiifAlias", Viewer::None, "pano/full/200,/0/default.jpg", Reach::HardLink, IiifVersion::V2,
                           256},
        SourceAtOutputCase{"IiifInfo", Viewer::None, "pano/info.json", Reach::HardLink, IiifVersion::V3},
        // 1025 x 1027 in 2.1: the corner repeats its request at level 1, under a name
        // the run removes once the levels are built.
        SourceAtOutputCase{"IiifRepeatRemoved", Viewer::None, "pano/1024,1024,1,3/1,/0/level1.jpg", Reach::HardLink,
                           IiifVersion::V2, 256, 1025, 1027}),
    [](const ::testing::TestParamInfo<SourceAtOutputCase>& info) { return info.param.Name; });

class PlantedLinksTest : public FaultRun, public ::testing::WithParamInterface<Viewer> {
 protected:
  // Paths of the layout where a run writes: the first strip, tiles of two levels, the page or the
  // descriptors, and a file of the viewer pack.
  std::vector<std::string> WrittenPaths(Viewer viewer) const {
    const std::string dz = "ClientBin/GeneratedImages/";
    std::vector<std::string> paths;
    switch (viewer) {
      case Viewer::PanoJS:
        paths = {"img/pano_00000_00000_00000.raw", "img/pano_00000_00001_00000.jpg", "img/pano_00002_00000_00000.jpg",
                 "PanoJS.html"};
        break;
      case Viewer::Zoomify:
        paths = {"img/TileGroup0/2-0-0.raw", "img/TileGroup0/2-1-0.jpg", "img/TileGroup0/0-0-0.jpg",
                 "img/ImageProperties.xml", "img/ImageProperties.js"};
        break;
      default:
        paths = {dz + "dzc_output_images/img_files/10/0_0.raw", dz + "dzc_output_images/img_files/10/1_0.jpg",
                 dz + "dzc_output_images/img_files/3/0_0.jpg", dz + "dzc_output_images/img.xml", dz + "dzc_output.xml"};
        break;
    }
    const char* pack = viewer == Viewer::PanoJS ? "panojs.z" : viewer == Viewer::Zoomify ? "openzoom.z" : "deepzoom.z";
    for (const std::string& member : ViewerPackMembers(pack)) {
      if (std::find(paths.begin(), paths.end(), member) != paths.end()) continue;
      paths.push_back(member);
      return paths;
    }
    ADD_FAILURE() << "the pack " << pack << " names no file of its own";
    return paths;
  }
};

TEST_P(PlantedLinksTest, AreReplacedNotWrittenThroughAndAStaleStripIsReplacedToo) {
  const Viewer viewer = GetParam();
  UseKro(600, 400);
  const std::string victims = scratch / "victims";
  fs::create_directories(victims);
  int n = 0;
  for (const std::string& path : WrittenPaths(viewer)) {
    const std::string victim = victims + kPathSeparator + std::to_string(n++);
    testing::WriteBytes(victim, {'k', 'e', 'e', 'p'});
    fs::create_directories(FolderOf(out + path));
    fs::create_symlink(victim, out + path);
  }
  // A strip a stopped run left behind, holding another image's bytes.
  const std::string stale = viewer == Viewer::PanoJS ? "img/pano_00000_00002_00001.raw"
                            : viewer == Viewer::Zoomify
                                ? "img/TileGroup0/2-2-1.raw"
                                : "ClientBin/GeneratedImages/dzc_output_images/img_files/10/2_1.raw";
  fs::create_directories(FolderOf(out + stale));
  testing::WriteBytes(out + stale, std::vector<uint8_t>(128 * 128 * 3, 7));
  const auto victimsBefore = Snapshot(victims);

  ASSERT_EQ(Run(viewer).Outcome, RunOutcome::Completed) << (host.Messages.empty() ? "" : host.Messages[0]);
  EXPECT_TRUE(host.Messages.empty());
  EXPECT_EQ(Snapshot(victims), victimsBefore);
  ExpectCompletePyramid(viewer, 600, 400, 90);
  for (const auto& entry : fs::recursive_directory_iterator(out)) EXPECT_FALSE(entry.is_symlink()) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Faults, PlantedLinksTest, ::testing::Values(Viewer::PanoJS, Viewer::Zoomify, Viewer::DeepZoom),
                         [](const ::testing::TestParamInfo<Viewer>& info) { return ViewerName(info.param); });

// Whether a run must clear each strip's name before it makes the tile: only where a stopped run left strips.
TEST_F(OutputSafetyTest, StripsLeftBelowTheTileFolderAreFoundAtAnyDepth) {
  const std::string root = out + "img" + kPathSeparator;
  EXPECT_FALSE(HoldsStrips(root)) << "missing";
  fs::create_directories(root + "TileGroup0");
  testing::WriteBytes(root + "TileGroup0/1-0-0.jpg", {1});
  EXPECT_FALSE(HoldsStrips(root)) << "tiles only";
  fs::create_directories(root + "a/b/c");
  testing::WriteBytes(root + "a/b/c/0_3.raw", {1});
  EXPECT_TRUE(HoldsStrips(root)) << "deep strip";
  fs::remove(root + "a/b/c/0_3.raw");
  if (::geteuid() != 0) {  // root reads any folder
    fs::permissions(root + "a/b", fs::perms::none);
    EXPECT_TRUE(HoldsStrips(root)) << "unreadable";
    fs::permissions(root + "a/b", fs::perms::owner_all);
  }
}

TEST_F(OutputSafetyTest, AFolderOfTheLayoutThatIsALinkIsRefusedBeforeAnythingIsWritten) {
  UseKro(600, 400);
  const std::string elsewhere = scratch / "elsewhere";
  fs::create_directories(elsewhere);
  struct Case {
    Viewer Layout;
    std::string Folder;
    std::optional<IiifVersion> Iiif = {};
    uint16_t Tile = 128;
  };
  // 600 x 400 in IIIF tiles of 256: level 2 is the whole image at 150 x 100.
  for (const Case& c :
       {Case{Viewer::PanoJS, "img"}, Case{Viewer::Zoomify, "img/TileGroup0"},
        Case{Viewer::DeepZoom, "ClientBin/GeneratedImages"}, Case{Viewer::None, "pano", IiifVersion::V3, 256},
        Case{Viewer::None, "pano/full", IiifVersion::V3, 1024},
        Case{Viewer::None, "pano/0,0,256,256", IiifVersion::V3, 256},
        Case{Viewer::None, "pano/full/150,100/0", IiifVersion::V3, 256},
        Case{Viewer::None, "pano/full/150,", IiifVersion::V2, 256}}) {
    SCOPED_TRACE(c.Folder);
    settings.TileSize = c.Tile;
    fs::remove_all(out);
    fs::create_directories(FolderOf(out + c.Folder));
    fs::create_symlink(elsewhere, out + c.Folder);
    const auto before = Snapshot(out);
    host = RecordingHost{};
    ExpectFailedWith(c.Iiif ? RunIiif(*c.Iiif) : Run(c.Layout), "The folder " + out + c.Folder + " is a link");
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(Snapshot(out), before);
  }
}

// Stems that name no folder of their own: "..kro" would be "." and "...kro" "..", the output folder
// and its parent.
TEST_F(OutputSafetyTest, AStemOfDotsNeverLeadsOutOfTheOutputFolder) {
  struct Case {
    const char* Source;
    Viewer Layout;
    std::optional<IiifVersion> Iiif = {};
  };
  for (const Case& c : {Case{"..kro", Viewer::None, IiifVersion::V3}, Case{"...kro", Viewer::None, IiifVersion::V2},
                        Case{"...kro", Viewer::PanoJS}}) {
    SCOPED_TRACE(c.Source);
    fs::remove_all(out);
    fs::create_directories(out);
    UseSource(c.Source);
    testing::WriteKro(settings.SourcePath, 600, 400, 8, Gradient(90));
    source.ProbeKro(host);
    const auto before = Snapshot(scratch.Path());
    host = RecordingHost{};

    ASSERT_EQ((c.Iiif ? RunIiif(*c.Iiif) : Run(c.Layout)).Outcome, RunOutcome::Completed);

    // Beside the output folder nothing has changed; inside it, the image goes by the fallback stem.
    const auto outside = [this](std::map<std::string, std::string> entries) {
      std::erase_if(entries, [this](const auto& entry) { return StartsWith(entry.first, out); });
      return entries;
    };
    EXPECT_EQ(outside(Snapshot(scratch.Path())), outside(before));
    if (c.Iiif) {
      EXPECT_TRUE(fs::is_regular_file(out + "image/info.json"));
      EXPECT_NE(testing::ReadText(out + "image/info.json").find("\"image\""), std::string::npos);
      EXPECT_NE(testing::ReadText(out + "IIIF.html").find("'image/info.json'"), std::string::npos);
    } else {
      EXPECT_TRUE(fs::is_regular_file(out + "img/image_00000_00000_00000.jpg"));
    }
  }
}

}  // namespace
}  // namespace pyratile::faults
