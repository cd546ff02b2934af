/*
 * Checks WriteFileAtomically against a real scratch folder: what the name holds afterwards, which
 * error comes back, and that no temporary stays behind. Its result converts to false on success,
 * so ASSERT_FALSE means the file was written. Contents() reads the bytes back and NamesIn() lists
 * the folder, where a leftover temporary would appear as an extra name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "files/AtomicFile.h"
#include "tests/support/SourceFixtures.h"

namespace pyratile {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// Follows links, and gives an empty string for a file that cannot be opened.
std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Sorted because directory_iterator promises no order.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteFileAtomicallyTest, WritesAFreshNameAndReplacesAFileOrALinkInPlaceOfWritingThroughIt) {
  ScratchFolder scratch;
  const std::string outside = scratch / "outside.txt";
  std::ofstream(outside) << "not to be touched";
  fs::create_directory(scratch / "out");
  const std::string linked = scratch / "out/linked.jpg";
  fs::create_symlink(outside, linked);
  const std::string dangling = scratch / "out/dangling.jpg";
  fs::create_symlink(scratch / "nowhere", dangling);
  const std::string existing = scratch / "out/existing.jpg";
  std::ofstream(existing) << "an earlier and much longer file";
  const std::string fresh = scratch / "out/fresh.jpg";

  for (const std::string& path : {fresh, linked, dangling, existing}) {
    // The length is given because the text holds a zero byte, at which a plain literal would end:
    // 3 + 1 + 5 = 9.
    ASSERT_FALSE(WriteFileAtomically(path, std::string("new\0bytes", 9))) << path;
    // symlink_status looks at the name itself; status would follow a link and accept one left in
    // place.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << path;
    EXPECT_EQ(Contents(path), std::string("new\0bytes", 9)) << path;
  }
  EXPECT_EQ(Contents(outside), "not to be touched");
  EXPECT_FALSE(fs::exists(scratch / "nowhere"));
  EXPECT_EQ(NamesIn(scratch / "out"),
            (std::vector<std::string>{"dangling.jpg", "existing.jpg", "fresh.jpg", "linked.jpg"}));
  // Made like any file of the process: its mode is the umask's.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a umask of 022 this is 0644. The mask can only be read by setting it, hence the two calls
  // above.
  EXPECT_EQ(static_cast<mode_t>(fs::status(fresh).permissions()), 0666 & ~mask);
}

TEST(WriteFileAtomicallyTest, AFailureLeavesNeitherTheFileNorItsTemporary) {
  ScratchFolder scratch;
  fs::create_directories(scratch / "out/a folder");
  const struct {
    std::string path;
    std::errc error;
  } cases[] = {
      {scratch / "missing/tile.jpg", std::errc::no_such_file_or_directory},
      {scratch / "out/a folder", std::errc::is_a_directory},
      {scratch / ("out/" + std::string(256, 'n')), std::errc::filename_too_long},
  };
  // A folder that does not exist, a target that is itself a folder, and a name of 256 bytes, one
  // over the usual limit.
  for (const auto& c : cases) {
    EXPECT_TRUE(WriteFileAtomically(c.path, "bytes") == c.error) << c.path;
    EXPECT_EQ(NamesIn(scratch / "out"), std::vector<std::string>{"a folder"}) << c.path;
  }
  EXPECT_FALSE(fs::exists(scratch / "missing"));
}

TEST(WriteFileAtomicallyTest, TheLongestNameTheSystemAllowsIsWritten) {
  ScratchFolder scratch;
  // A temporary named by adding to this name would be too long to create, so the write must not
  // depend on one.
  const std::string path = scratch / std::string(255, 'n');
  ASSERT_FALSE(WriteFileAtomically(path, "tile"));
  EXPECT_EQ(Contents(path), "tile");
  EXPECT_EQ(NamesIn(scratch.Path()).size(), 1u);
}

// Writers racing for one name: whoever renames last wins, and the file is always one writer's whole.
TEST(WriteFileAtomicallyTest, RacingWritersLeaveOneWholeVersion) {
  ScratchFolder scratch;
  const std::string path = scratch / "page.html";
  std::vector<std::string> versions;
  // Lengths run from 1000 to 281000 bytes, each version with its own letter, so a cut or mixed
  // file equals none of them.
  for (int i = 0; i < 8; ++i) versions.push_back(std::string(1000 + 40000 * i, static_cast<char>('a' + i)));
  std::vector<std::thread> writers;
  for (const std::string& version : versions)
    writers.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        EXPECT_FALSE(WriteFileAtomically(path, version));
        // Another writer may have replaced the file since, so any whole version is accepted, not
        // just this thread's.
        const std::string seen = Contents(path);
        EXPECT_NE(std::find(versions.begin(), versions.end(), seen), versions.end()) << seen.size() << " bytes";
      }
    });
  // All writers must be done before the listing, or a temporary still in use could appear in it.
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(NamesIn(scratch.Path()), std::vector<std::string>{"page.html"});
}

}  // namespace
}  // namespace pyratile
