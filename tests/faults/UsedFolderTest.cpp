// Runs into a folder that holds the pyramid of an earlier run, whose tiles lie where this run's
// scalers might look for neighbours.

#include <map>

#include "tests/faults/FaultRun.h"

namespace pyratile::faults {
namespace {

using Files = std::map<std::string, std::vector<uint8_t>>;

Files FilesBelow(const std::string& folder) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = testing::ReadBytes(entry.path());
  return files;
}

struct Layout {
  const char* Name;
  Viewer Choice;
  std::optional<IiifVersion> Iiif;
};

const Layout kLayouts[] = {{"PanoJS", Viewer::PanoJS, {}},
                           {"Zoomify", Viewer::Zoomify, {}},
                           {"DeepZoom", Viewer::DeepZoom, {}},
                           {"IIIF 3.0", Viewer::None, IiifVersion::V3},
                           {"IIIF 2.1", Viewer::None, IiifVersion::V2}};

class UsedFolderTest : public FaultRun {
 protected:
  void SetUp() override {
    FaultRun::SetUp();
    settings.TileSize = 256;
  }

  RunResult RunLayout(const Layout& layout) { return layout.Iiif ? RunIiif(*layout.Iiif) : Run(layout.Choice); }

  // What the run of a width x height source (cut short after rows, when given) writes into folder,
  // after an earlier run of earlier.
  Files RunInto(const std::string& folder, const Layout& layout, std::optional<std::pair<uint32_t, uint32_t>> earlier,
                uint32_t width, uint32_t height, std::optional<uint32_t> rows = {}) {
    UseOutput(scratch / folder);
    if (earlier) {
      UseKro(earlier->first, earlier->second, 200);
      EXPECT_EQ(RunLayout(layout).Outcome, RunOutcome::Completed);
    }
    UseKro(width, height, 40);
    if (rows) fs::resize_file(settings.SourcePath, 20 + uint64_t{*rows} * width * 4);
    host = RecordingHost{};
    EXPECT_EQ(RunLayout(layout).Outcome, RunOutcome::Completed);
    return FilesBelow(out);
  }
};

TEST_F(UsedFolderTest, ARunOverAnEarlierPyramidWritesWhatItWritesIntoAnEmptyFolder) {
  struct Case {
    const char* What;
    std::pair<uint32_t, uint32_t> Earlier;
    uint32_t Width, Height;
    std::optional<uint32_t> Rows;
  };
  // 513 wide: the earlier run's tiles lie where this run has a one-pixel column and no neighbour; a
  // source cut short leaves the earlier run's lower bands where this run read nothing.
  const Case cases[] = {{"wider earlier pyramid", {800, 300}, 513, 300, {}},
                        {"taller earlier pyramid, source cut short", {513, 700}, 513, 700, 300}};
  for (const Case& c : cases) {
    for (const Layout& layout : kLayouts) {
      SCOPED_TRACE(std::string(c.What) + ", " + layout.Name);
      const std::string name = std::string(layout.Name) + " " + c.What;
      const Files fresh = RunInto("fresh " + name, layout, {}, c.Width, c.Height, c.Rows);
      const std::string freshStatus = host.LastStatus();
      const Files used = RunInto("used " + name, layout, c.Earlier, c.Width, c.Height, c.Rows);
      EXPECT_EQ(host.LastStatus(), freshStatus);
      for (const auto& [path, bytes] : fresh) {
        const auto found = used.find(path);
        if (found == used.end())
          ADD_FAILURE() << path << " is missing";
        else if (found->second != bytes)
          ADD_FAILURE() << path << " differs";
      }
    }
  }
}

}  // namespace
}  // namespace pyratile::faults
