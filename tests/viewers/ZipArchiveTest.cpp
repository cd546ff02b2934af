// Archives checked with Info-ZIP's unzip, a reader that shares nothing with the writer.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "TempFolder.h"
#include "files/TextFile.h"
#include "tests/support/ChildProcess.h"
#include "viewers/ZipArchive.h"

namespace pyratile {
namespace {

namespace fs = std::filesystem;
using testing::Exists;
using testing::Shell;
using testing::TempFolder;

std::set<std::string> NamesIn(const std::string& archive) {
  const auto [listed, names] = Shell("unzip -Z1 '" + archive + "'");
  EXPECT_TRUE(listed) << names;
  std::set<std::string> set;
  std::size_t start = 0;
  for (std::size_t end; (end = names.find('\n', start)) != std::string::npos; start = end + 1)
    set.insert(names.substr(start, end - start));
  return set;
}

TEST(ZipArchive, PastSixtyFiveThousandEntriesTheCountGoesIntoZip64Records) {
  TempFolder temp;
  const std::string archive = temp.Path("many.zip");
  constexpr int kEntries = 70000;
  {
    ZipWriter writer(archive);
    writer.AddFolder("t/");
    for (int i = 0; i < kEntries; ++i) writer.AddFile("t/" + std::to_string(i) + ".jpg", "tile " + std::to_string(i));
    writer.Commit();
  }
  const auto [tested, report] = Shell("unzip -tq '" + archive + "'");
  EXPECT_TRUE(tested) << report;
  EXPECT_EQ(NamesIn(archive).size(), kEntries + 1u);
  EXPECT_EQ(Shell("unzip -p '" + archive + "' t/69999.jpg").second, "tile 69999");
}

// An entry past 4 GB, made cheaply: its records are placed at that offset of a sparse file.
TEST(ZipArchive, AnEntryPastFourGigabytesIsFoundThroughItsZip64Offset) {
  TempFolder temp;
  const std::string archive = temp.Path("far.zip");
  const std::string bytes = "far away";
  ZipEntry entry{"far.txt", bytes.size(), 0x5E57CF07u, 5ull << 30, (45u << 25) | (1u << 21) | (1u << 16)};
  const std::string local = ZipLocalHeader(entry) + bytes;
  const std::string central = ZipCentralRecord(entry);
  const uint64_t directoryOffset = entry.Offset + local.size();
  const std::string tail = central + ZipEndRecords(1, directoryOffset, central.size());
  const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, local.data(), local.size(), off_t(entry.Offset)), ssize_t(local.size()));
  ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), off_t(directoryOffset)), ssize_t(tail.size()));
  ::close(fd);

  const auto [tested, report] = Shell("unzip -t '" + archive + "'");
  EXPECT_TRUE(tested) << report;
  EXPECT_EQ(Shell("unzip -p '" + archive + "' far.txt").second, bytes);
}

TEST(ZipArchive, AFolderMovesIntoTheArchiveWholeAndLeavesTheDisk) {
  TempFolder temp;
  const std::string folder = temp.Path("site/");
  fs::create_directories(folder + "img/TileGroup0");
  fs::create_directories(folder + "empty");
  WriteWholeFile(folder + "page.html", "<html>");
  WriteWholeFile(folder + "img/TileGroup0/0-0-0.jpg", std::string(70000, '\xFF'));
  WriteWholeFile(folder + "img/none.txt", "");

  ASSERT_TRUE(MoveFolderIntoZip(folder, temp.Path("site.zip"), [] { return true; }));

  EXPECT_FALSE(Exists(folder));
  EXPECT_EQ(NamesIn(temp.Path("site.zip")),
            (std::set<std::string>{"empty/", "img/", "img/TileGroup0/", "img/TileGroup0/0-0-0.jpg", "img/none.txt",
                                   "page.html"}));
  fs::create_directory(temp.Path("back"));
  const auto [unzipped, report] = Shell("cd '" + temp.Path("back") + "' && unzip -q ../site.zip");
  ASSERT_TRUE(unzipped) << report;
  EXPECT_EQ(ReadWholeFile(temp.Path("back/img/TileGroup0/0-0-0.jpg")), std::string(70000, '\xFF'));
  EXPECT_EQ(ReadWholeFile(temp.Path("back/page.html")), "<html>");
  EXPECT_TRUE(fs::is_directory(temp.Path("back/empty")));
}

// Names are bytes: only a name that is UTF-8 says so, and every name comes back byte for byte.
TEST(ZipArchive, NamesKeepTheirBytesAndOnlyUtf8NamesCarryTheUtf8Flag) {
  const struct {
    std::string Name;
    bool Utf8;
  } cases[] = {{"pano.jpg", true}, {"caf\xC3\xA9.jpg", true}, {"caf\xE9.jpg", false}, {"a\xC3/", false}};
  for (const auto& c : cases) {
    const std::string header = ZipLocalHeader(ZipEntry{c.Name});
    EXPECT_EQ((static_cast<unsigned char>(header[7]) & 0x08) != 0, c.Utf8) << c.Name;
    EXPECT_EQ(ZipCentralRecord(ZipEntry{c.Name}).substr(8, 2), header.substr(6, 2)) << c.Name;
  }

  TempFolder temp;
  const std::string folder = temp.Path("site/");
  fs::create_directories(folder + "img");
  for (const auto& c : cases)
    if (c.Name.back() != '/') WriteWholeFile(folder + "img/" + c.Name, c.Name);
  ASSERT_TRUE(MoveFolderIntoZip(folder, temp.Path("site.zip"), [] { return true; }));
  // Python's zipfile refuses a flagged name that is not UTF-8.
  const auto [listed, report] =
      Shell("python3 -c 'import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))' '" +
            temp.Path("site.zip") + "'");
  EXPECT_TRUE(listed) << report;
  EXPECT_EQ(report, "4\n");
  fs::create_directory(temp.Path("back"));
  const auto [unzipped, unzipReport] = Shell("cd '" + temp.Path("back") + "' && unzip -q ../site.zip");
  ASSERT_TRUE(unzipped) << unzipReport;
  for (const auto& c : cases)
    if (c.Name.back() != '/') EXPECT_EQ(ReadWholeFile(temp.Path("back/img/") + c.Name), c.Name) << c.Name;
}

TEST(ZipArchive, StoppedOrFailedArchivesLeaveNothingBeside) {
  TempFolder temp;
  fs::create_directories(temp.Path("site"));
  fs::create_directories(temp.Path("out"));
  for (const char* name : {"a", "b", "c"}) WriteWholeFile(temp.Path("site/") + name, name);
  int asked = 0;
  EXPECT_FALSE(MoveFolderIntoZip(temp.Path("site/"), temp.Path("out/site.zip"), [&] { return ++asked < 2; }));
  EXPECT_TRUE(fs::is_empty(temp.Path("out")));

  try {
    MoveFolderIntoZip(temp.Path("site/"), temp.Path("missing/site.zip"), [] { return true; });
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(temp.Path("missing/site.zip")), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace pyratile
