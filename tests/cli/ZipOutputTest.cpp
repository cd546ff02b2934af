// pyratile-cli --zip: one archive that unzips to exactly what a folder run writes, and nothing else.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/CliProcess.h"
#include "tests/support/SourceFixtures.h"

namespace pyratile {
namespace {

namespace fs = std::filesystem;
using testing::NamesIn;
using testing::Rgba8;

// Every file (its bytes) and folder (empty bytes, name ending in "/") below folder.
std::map<std::string, std::vector<uint8_t>> Tree(const std::string& folder) {
  std::map<std::string, std::vector<uint8_t>> tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Names are taken relative to the folder, so the same file gets the same key in a folder run
    // and in an unzipped archive.
    const std::string name = entry.path().lexically_relative(folder).string();
    // The closing slash keeps an empty folder in the comparison, and apart from an empty file of
    // the same name.
    if (entry.is_directory())
      tree[name + "/"] = {};
    else
      tree[name] = testing::ReadBytes(entry.path().string());
  }
  return tree;
}

class ZipOutputTest : public ::testing::Test {
 protected:
  testing::ScratchFolder scratch;

  std::string Source(uint32_t width, uint32_t height, const std::string& name = "pano.kro") {
    const std::string path = scratch / name;
    // Values wrap at 256: at x = 768 the red is 256, stored as 0; at y = 52 the green is 260,
    // stored as 4.
    testing::WriteKro(path, width, height, 8, [](uint32_t x, uint32_t y) {
      return Rgba8{static_cast<uint8_t>(x / 3), static_cast<uint8_t>(y * 5), static_cast<uint8_t>(x ^ y), 255};
    });
    return path;
  }

  // Blocks until the program ends and returns its exit status. Each call names the same
  // output.txt, so a test that needs two programs at once starts the other with a file of its own.
  int Cli(const std::vector<std::string>& args) {
    return testing::WaitForProgram(testing::StartProgram(PYRATILE_CLI, args, scratch / "output.txt"));
  }
};

// Every layout, and the ways a layout reads back, rewrites or drops what it wrote after the levels: the
// IIIF whole image, repeats and aliases (one column, full-width rows), its JPEG twins of WebP tiles, a
// cube's previews made from its smallest faces.
TEST_F(ZipOutputTest, TheArchiveUnzipsToExactlyTheFilesOfAFolderRun) {
  const std::string flat = Source(700, 500);
  const std::string sphere = Source(1024, 512, "sphere.kro");
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    bool OfSphere = false;
  } cases[] = {
      {"panojs", {"--viewer", "panojs", "-t", "128"}},
      {"zoomify", {"--viewer", "zoomify", "-t", "128"}},
      {"deepzoom", {"--viewer", "deepzoom", "-t", "128"}},
      {"none", {"--viewer", "none", "-t", "128"}},
      {"xyz", {"--viewer", "xyz", "--levels", "pixels"}},
      {"iiif", {"--viewer", "iiif", "-t", "128"}},
      {"iiif-one-column", {"--viewer", "iiif", "-t", "1024", "--iiif-base", "https://example.org/iiif"}},
      {"iiif-webp", {"--viewer", "iiif2", "-t", "256", "--format", "webp"}},
      {"pannellum", {"--viewer", "pannellum", "--projection", "equirectangular"}, true},
      {"marzipano", {"--viewer", "marzipano", "--projection", "equirectangular"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string viewer = c.Name;
    const std::string& source = c.OfSphere ? sphere : flat;
    const std::string archiveName = fs::path(source).stem().string() + ".zip";
    const auto run = [&](const std::string& output, std::vector<std::string> more) {
      std::vector<std::string> args = {source, "-o", output};
      args.insert(args.end(), c.Args.begin(), c.Args.end());
      args.insert(args.end(), more.begin(), more.end());
      return Cli(args);
    };
    const std::string folderRun = scratch / (std::string("folder-") + viewer);
    ASSERT_EQ(run(folderRun, {}), 0);

    // The archive's folder already holds an earlier site; none of it goes into the archive.
    const std::string zipRun = scratch / (std::string("zip-") + viewer);
    fs::create_directories(zipRun + "/img");
    testing::WriteBytes(zipRun + "/img/old.jpg", {1, 2, 3});
    ASSERT_EQ(run(zipRun, {"--zip"}), 0);
    EXPECT_EQ(NamesIn(zipRun), (std::vector<std::string>{"img", archiveName}));
    EXPECT_EQ(NamesIn(zipRun + "/img"), std::vector<std::string>{"old.jpg"});

    const std::string archive = zipRun + "/" + archiveName;
    EXPECT_EQ(std::system(("unzip -tq '" + archive + "' >/dev/null").c_str()), 0);
    const std::string unzipped = scratch / (std::string("unzipped-") + viewer);
    fs::create_directories(unzipped);
    ASSERT_EQ(std::system(("cd '" + unzipped + "' && unzip -q '" + archive + "'").c_str()), 0);
    const auto expected = Tree(folderRun);
    const auto got = Tree(unzipped);
    EXPECT_EQ(got.size(), expected.size());
    for (const auto& [name, bytes] : expected) {
      const auto match = got.find(name);
      if (match == got.end())
        ADD_FAILURE() << name << " is missing";
      else
        EXPECT_TRUE(match->second == bytes) << name << " differs";
    }
  }
}

// The archive has no name until it is whole: a run stopped while it writes tiles leaves nothing at all.
TEST_F(ZipOutputTest, AStoppedRunLeavesNoArchiveAndNothingElse) {
  const std::string source = Source(6000, 4000);
  const std::string output = scratch / "out";
  fs::create_directories(output);
  const pid_t pid =
      testing::StartProgram(PYRATILE_CLI, {source, "-o", output, "-t", "128", "--zip"}, scratch / "stopped.txt");
  ASSERT_TRUE(testing::WaitForText(scratch / "stopped.txt", "Exporting row"));
  ::kill(pid, SIGINT);
  EXPECT_EQ(testing::WaitForProgram(pid), 130) << testing::ReadText(scratch / "stopped.txt");
  EXPECT_TRUE(fs::is_empty(output));
}

TEST_F(ZipOutputTest, AZipRunHoldsItsOutputFolderAgainstEveryOtherRun) {
  const std::string source = Source(256, 20000);
  const std::string output = scratch / "out";
  const pid_t first =
      testing::StartProgram(PYRATILE_CLI, {source, "-o", output, "-j", "1", "--zip"}, scratch / "first.txt");
  ASSERT_TRUE(testing::WaitForText(scratch / "first.txt", "Exporting row"));
  ::kill(first, SIGSTOP);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{source, "-o", output, "--zip"}, std::vector<std::string>{source, "-o", output}}) {
    SCOPED_TRACE(args.back());
    EXPECT_EQ(Cli(args), 1);
    EXPECT_NE(testing::ReadText(scratch / "output.txt").find("Another run is writing into the output folder"),
              std::string::npos)
        << testing::ReadText(scratch / "output.txt");
  }
  ::kill(first, SIGCONT);
  EXPECT_EQ(testing::WaitForProgram(first), 0) << testing::ReadText(scratch / "first.txt");
  EXPECT_EQ(NamesIn(output), std::vector<std::string>{"pano.zip"});
}

// Killed while it writes, a run leaves no archive and no part of one, only the lock file it held; the
// next --zip run into the folder writes its own archive and nothing else remains.
TEST_F(ZipOutputTest, AKilledRunLeavesNoPartOfItsArchive) {
  const std::string source = Source(6000, 3000);
  const std::string output = scratch / "out";
  const pid_t killed =
      testing::StartProgram(PYRATILE_CLI, {source, "-o", output, "-t", "128", "--zip"}, scratch / "killed.txt");
  ASSERT_TRUE(testing::WaitForText(scratch / "killed.txt", "Exporting row", 120));
  ::kill(killed, SIGKILL);
  testing::WaitForProgram(killed);
  EXPECT_EQ(NamesIn(output), std::vector<std::string>{".pyratile.lock"});

  const std::string other = Source(300, 200, "other.kro");
  ASSERT_EQ(Cli({other, "-o", output, "--zip"}), 0);
  EXPECT_EQ(NamesIn(output), std::vector<std::string>{"other.zip"});
}

// Earlier versions worked in hidden folders of this name; whatever lies in the output folder under such a
// name now is the user's: it stays as it is, whatever it holds, and so does a link of such a name and what
// it leads to.
TEST_F(ZipOutputTest, AFolderNamedLikeAWorkingFolderThatNoRunMadeStays) {
  const std::string source = Source(300, 200);
  const std::string output = scratch / "out";
  const std::string kept = scratch / "kept";
  fs::create_directories(output + "/.pyratile-zip-photos/output");
  testing::WriteBytes(output + "/.pyratile-zip-photos/keep.jpg", {1, 2, 3});
  fs::create_directories(output + "/.pyratile-zip-abcdef/output");
  fs::create_directories(kept + "/output");
  testing::WriteBytes(kept + "/.pyratile-zip-working", {'x'});
  fs::create_directory_symlink(kept, output + "/.pyratile-zip-linked");
  ASSERT_EQ(Cli({source, "-o", output, "--zip"}), 0);
  EXPECT_EQ(NamesIn(output), (std::vector<std::string>{".pyratile-zip-abcdef", ".pyratile-zip-linked",
                                                       ".pyratile-zip-photos", "pano.zip"}));
  EXPECT_EQ(NamesIn(output + "/.pyratile-zip-photos"), (std::vector<std::string>{"keep.jpg", "output"}));
  EXPECT_EQ(NamesIn(output + "/.pyratile-zip-abcdef"), std::vector<std::string>{"output"});
  EXPECT_EQ(NamesIn(kept), (std::vector<std::string>{".pyratile-zip-working", "output"}));
}

// Names as long as a name can be: the archive's own name is all that must fit.
TEST_F(ZipOutputTest, ALongStemWhoseArchiveNameFitsIsArchived) {
  // 251 plus the four characters of .zip is 255, the usual limit for a name on Linux; a working
  // name that adds more than four to the stem would not fit.
  for (const std::size_t length : {245u, 250u, 251u}) {
    SCOPED_TRACE(length);
    const std::string stem(length, 's');
    const std::string source = Source(300, 200, stem + ".kro");
    const std::string output = scratch / ("out" + std::to_string(length));
    ASSERT_EQ(Cli({source, "-o", output, "--viewer", "zoomify", "--zip"}), 0)
        << testing::ReadText(scratch / "output.txt");
    EXPECT_EQ(NamesIn(output), std::vector<std::string>{stem + ".zip"});
  }
}

// A stem of dots names no folder: the IIIF image folder goes by "image", inside the archive.
TEST_F(ZipOutputTest, AStemOfDotsStaysInsideTheArchive) {
  // Without its extension .kro the name is "..", the parent folder; used as a folder name it would
  // lead out of the output.
  const std::string source = Source(300, 200, "...kro");
  const std::string output = scratch / "out";
  ASSERT_EQ(Cli({source, "-o", output, "--viewer", "iiif", "--zip"}), 0) << testing::ReadText(scratch / "output.txt");
  EXPECT_EQ(NamesIn(output), std::vector<std::string>{"image.zip"});
  // This listing has to come before the folder "unzipped" is made, which would join it.
  EXPECT_EQ(NamesIn(scratch.Path()), (std::vector<std::string>{"...kro", "out", "output.txt"}));
  const std::string unzipped = scratch / "unzipped";
  fs::create_directories(unzipped);
  ASSERT_EQ(std::system(("cd '" + unzipped + "' && unzip -q '" + output + "/image.zip'").c_str()), 0);
  EXPECT_TRUE(fs::is_regular_file(unzipped + "/image/info.json"));
  EXPECT_TRUE(fs::is_regular_file(unzipped + "/IIIF.html"));
}

}  // namespace
}  // namespace pyratile
