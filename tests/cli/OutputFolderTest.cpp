// Where pyratile-cli writes: paths resolved as the system resolves them, and a folder that holds
// another source's pyramid left whole.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/SystemPath.h"
#include "tests/cli/CliFixture.h"
#include "tests/support/CliProcess.h"
#include "tests/support/SourceFixtures.h"

namespace pyratile {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::FileTree;

testing::Rgba8 Pattern(uint32_t x, uint32_t y) { return {uint8_t(x * 7), uint8_t(y * 3), uint8_t(x ^ y), 255}; }

class OutputFolderTest : public testing::CliFixture {
 protected:
  std::string Source(const std::string& name, uint32_t width = 300, uint32_t height = 200) {
    const std::string path = scratch / name;
    fs::create_directories(fs::path(path).parent_path());
    testing::WriteKro(path, width, height, 8, Pattern);
    return path;
  }
};

// link -> real/sub: link/.. is real, where cat, ls and the shell go, not the folder that holds link.
TEST_F(OutputFolderTest, DotDotAfterALinkIsTheParentOfWhereTheLinkLeads) {
  fs::create_directories(scratch / "real/sub");
  fs::create_directory_symlink(scratch / "real/sub", scratch / "link");
  const std::string root = scratch.Path();
  struct Case {
    std::string Given;
    std::string Resolved;
  };
  const Case cases[] = {
      {root + "/link/../pic.kro", root + "/real/pic.kro"},
      {root + "/link/../../x", root + "/x"},
      {root + "/link/./sub2/../pic.kro", root + "/link/pic.kro"},  // sub2 does not exist: dropped as written
      {root + "/link/pic.kro", root + "/link/pic.kro"},            // no "..": the link stays as written
      {root + "//real/./sub/", root + "/real/sub"},
      {"/..", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(AbsolutePath(c.Given), c.Resolved) << c.Given;
  const std::string here = fs::current_path().string();
  EXPECT_EQ(AbsolutePath("a/./b"), here + "/a/b");

  // The source and the output folder both.
  const std::string real = Source("real/pic.kro", 300, 200);
  Source("pic.kro", 64, 64);
  const CliRun run = Cli({"--viewer", "none", root + "/link/../pic.kro", "-o", root + "/link/../out"});
  EXPECT_EQ(run.Exit, 0) << run.Err;
  EXPECT_TRUE(fs::exists(scratch / "real/out/img/pic_00000_00001_00000.jpg"));
  EXPECT_FALSE(fs::exists(scratch / "out"));
}

// harbour then market into one folder: market goes into a folder of its own there and says so, and
// harbour's pyramid stays whole; the same source again replaces its own, and --overwrite-other writes
// there anyway.
TEST_F(OutputFolderTest, AnotherSourcesPyramidIsLeftWhole) {
  const std::string harbour = Source("harbour.kro"), market = Source("market.kro", 200, 100);
  for (const std::string viewer : {"panojs", "zoomify", "deepzoom", "iiif", "none"}) {
    SCOPED_TRACE(viewer);
    testing::ScratchFolder out;
    const auto run = [&](const std::string& source, std::vector<std::string> extra = {}) {
      extra.insert(extra.end(), {"--viewer", viewer, source, "-o", out.Path()});
      if (viewer == "iiif") extra.insert(extra.end(), {"--iiif-base", "https://example.org/site"});
      return Cli(extra);
    };
    const CliRun first = run(harbour);
    ASSERT_EQ(first.Exit, 0) << first.Err;
    const FileTree before = testing::FilesBelow(out.Path());

    const CliRun second = run(market);
    EXPECT_EQ(second.Exit, 0) << second.Err;
    const std::string diverted = out / " holds the pyramid of another source (harbour): writing into " +
                                 out / "market/ instead; --overwrite-other writes there anyway\n";
    EXPECT_NE(second.Err.find(diverted), std::string::npos) << second.Err;
    FileTree after = testing::FilesBelow(out.Path());
    std::erase_if(after, [](const auto& file) { return file.first.starts_with("market/"); });
    testing::ExpectSameFiles(before, after);
    const bool panoJsTiles = viewer == "panojs" || viewer == "none";
    EXPECT_TRUE(!panoJsTiles || fs::exists(out / "market/img/market_00000_00000_00000.jpg"));
    // The page to open is market's own, in its folder.
    if (viewer != "none") EXPECT_EQ(testing::LastLine(second.Out).rfind(out / "market/", 0), 0u) << second.Out;

    // A IIIF image's id follows it into its folder.
    if (viewer == "iiif")
      EXPECT_NE(testing::ReadText(out / "market/market/info.json").find("\"https://example.org/site/market/market\""),
                std::string::npos);

    // Its own pyramid in the folder of its own is replaced there, the other left whole again.
    const CliRun again = run(market);
    EXPECT_NE(again.Err.find(diverted), std::string::npos) << again.Err;
    EXPECT_EQ(testing::LastLine(again.Out), testing::LastLine(second.Out));

    const CliRun anyway = run(market, {"--overwrite-other"});
    EXPECT_EQ(anyway.Exit, 0);
    EXPECT_EQ(anyway.Err.find("another source"), std::string::npos) << anyway.Err;
    EXPECT_TRUE(!panoJsTiles || fs::exists(out / "img/market_00000_00000_00000.jpg"));
  }
}

}  // namespace
}  // namespace pyratile
