// Archives checked with Info-ZIP's unzip, a reader that shares nothing with the writer.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "TempFolder.h"
#include "files/TextFile.h"
#include "files/UniqueFd.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileSizeLimit.h"
#include "viewers/ZipArchive.h"

namespace pyratile {
namespace {

namespace fs = std::filesystem;
using testing::Exists;
using testing::Shell;
using testing::TempFolder;

// Splits unzip's one-name-per-line listing at the newlines. A set forgets order and merges
// duplicates, so tests compare contents whatever order the entries were written in.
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
    for (int i = 0; i < kEntries; ++i) writer.AddFile("t/" + std::to_string(i) + ".jpg", "tile " + std::to_string(i));
    writer.Commit();
  }
  const auto [tested, report] = Shell("unzip -tq '" + archive + "'");
  EXPECT_TRUE(tested) << report;
  EXPECT_EQ(NamesIn(archive).size(), std::size_t{kEntries});
  EXPECT_EQ(Shell("unzip -p '" + archive + "' t/69999.jpg").second, "tile 69999");
}

// An entry past 4 GB, made cheaply: its records are placed at that offset of a sparse file.
TEST(ZipArchive, AnEntryPastFourGigabytesIsFoundThroughItsZip64Offset) {
  TempFolder temp;
  const std::string archive = temp.Path("far.zip");
  const std::string bytes = "far away";
  // 5 << 30 is 5,368,709,120, beyond the 4,294,967,295 that a 32-bit offset field can hold.
  ZipEntry entry{"far.txt", bytes.size(), 0x5E57CF07u, 5ull << 30, (45u << 25) | (1u << 21) | (1u << 16)};
  const std::string local = ZipLocalHeader(entry) + bytes;
  const std::string central = ZipCentralRecord(entry);
  // The central directory starts right behind the entry's bytes, and the end records must state
  // this same offset for unzip to find it.
  const uint64_t directoryOffset = entry.Offset + local.size();
  const std::string tail = central + ZipEndRecords(1, directoryOffset, central.size());
  const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Writing at the offset leaves a hole before it, which takes up no disk space where the file
  // system supports sparse files.
  ASSERT_EQ(::pwrite(fd, local.data(), local.size(), off_t(entry.Offset)), ssize_t(local.size()));
  ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), off_t(directoryOffset)), ssize_t(tail.size()));
  ::close(fd);

  const auto [tested, report] = Shell("unzip -t '" + archive + "'");
  EXPECT_TRUE(tested) << report;
  EXPECT_EQ(Shell("unzip -p '" + archive + "' far.txt").second, bytes);
}

// Every way in: bytes, and a file copied in a piece at a time; a dropped entry is gone from the
// directory, and what stays reads back as it went in.
TEST(ZipArchive, EntriesComeBackWholeAndADroppedOneIsGone) {
  TempFolder temp;
  const std::string big(3 << 20, '\xA5');  // more than one piece of the copy
  WriteWholeFile(temp.Path("big.tif"), big);
  const std::string archive = temp.Path("site.zip");
  {
    ZipWriter writer(archive);
    writer.AddFile("page.html", "<html>");
    const uint64_t dropped = writer.AddFile("img/old.jpg", "old");
    writer.AddFile("img/TileGroup0/0-0-0.jpg", std::string(70000, '\xFF'));
    const pyratile::UniqueFd file(::open(temp.Path("big.tif").c_str(), O_RDONLY));
    writer.AddFileFrom("big.tif", file.Get());
    EXPECT_EQ(writer.Entry(dropped, "img/old.jpg"), "old");
    EXPECT_EQ(writer.Entry(dropped, "img/other.jpg"), std::nullopt);
    writer.Drop(dropped);
    EXPECT_EQ(writer.Entry(dropped, "img/old.jpg"), std::nullopt);
    EXPECT_EQ(writer.FileBytes(), 6u + 70000u + big.size());
    writer.Commit();
  }
  const auto [tested, report] = Shell("unzip -tq '" + archive + "'");
  EXPECT_TRUE(tested) << report;
  EXPECT_EQ(NamesIn(archive), (std::set<std::string>{"img/TileGroup0/0-0-0.jpg", "page.html", "big.tif"}));
  fs::create_directory(temp.Path("back"));
  const auto [unzipped, unzipReport] = Shell("cd '" + temp.Path("back") + "' && unzip -q ../site.zip");
  ASSERT_TRUE(unzipped) << unzipReport;
  EXPECT_EQ(ReadWholeFile(temp.Path("back/img/TileGroup0/0-0-0.jpg")), std::string(70000, '\xFF'));
  EXPECT_EQ(ReadWholeFile(temp.Path("back/page.html")), "<html>");
  EXPECT_EQ(ReadWholeFile(temp.Path("back/big.tif")), big);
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
  {
    ZipWriter writer(temp.Path("site.zip"));
    for (const auto& c : cases)
      if (c.Name.back() != '/') writer.AddFile("img/" + c.Name, c.Name);
    writer.Commit();
  }
  // Python's zipfile refuses a flagged name that is not UTF-8.
  const auto [listed, report] =
      Shell("python3 -c 'import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))' '" +
            temp.Path("site.zip") + "'");
  EXPECT_TRUE(listed) << report;
  EXPECT_EQ(report, "3\n");
  fs::create_directory(temp.Path("back"));
  const auto [unzipped, unzipReport] = Shell("cd '" + temp.Path("back") + "' && unzip -q ../site.zip");
  ASSERT_TRUE(unzipped) << unzipReport;
  for (const auto& c : cases)
    if (c.Name.back() != '/') EXPECT_EQ(ReadWholeFile(temp.Path("back/img/") + c.Name), c.Name) << c.Name;
}

// Until it is committed an archive has no name: nothing lies beside it, however far it got, and an
// archive from before stays as it was until the new one replaces it whole.
TEST(ZipArchive, AnUncommittedArchiveLeavesNothingAndKeepsTheOneBefore) {
  TempFolder temp;
  fs::create_directories(temp.Path("out"));
  const std::string archive = temp.Path("out/site.zip");
  {
    ZipWriter writer(archive);
    writer.AddFile("a", "first");
    EXPECT_TRUE(fs::is_empty(temp.Path("out")));
  }
  EXPECT_TRUE(fs::is_empty(temp.Path("out")));

  WriteWholeFile(archive, "earlier");
  {
    ZipWriter writer(archive);
    writer.AddFile("a", "second");
    EXPECT_EQ(ReadWholeFile(archive), "earlier");
    writer.Commit();
  }
  EXPECT_EQ(Shell("unzip -p '" + archive + "' a").second, "second");
  EXPECT_EQ(NamesIn(archive), std::set<std::string>{"a"});
  for (const auto& entry : fs::directory_iterator(temp.Path("out")))
    EXPECT_EQ(entry.path().filename(), "site.zip") << "left beside the archive";

  try {
    ZipWriter writer(temp.Path("missing/site.zip"));
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(temp.Path("missing/site.zip")), std::string::npos) << error.what();
  }
}

// A write the disk takes only part of (full, or past the size a file may have) fails that entry alone:
// the entries added after it, once there is room, are where the archive's records say they are, and
// no piece of the failed one trails the end records.
TEST(ZipArchive, AnEntryCutShortByTheDiskLeavesTheArchiveWholeForTheEntriesAfter) {
  TempFolder temp;
  const std::string archive = temp.Path("site.zip");
  const std::string local = temp.Path("big.bin");
  WriteWholeFile(local, std::string(1 << 20, 'y'));
  {
    ZipWriter writer(archive);
    writer.AddFile("a.txt", "first");
    {
      const testing::FileSizeLimit small(64 * 1024);  // the big entries are cut short
      EXPECT_THROW(writer.AddFile("big.txt", std::string(1 << 20, 'x')), std::runtime_error);
      const UniqueFd from(::open(local.c_str(), O_RDONLY | O_CLOEXEC));
      EXPECT_THROW(writer.AddFileFrom("big-from.bin", from.Get()), std::runtime_error);
    }
    writer.AddFile("b.txt", "second");
    EXPECT_EQ(writer.Entry(writer.AddFile("c.txt", "third"), "c.txt"), "third");
    writer.Commit();
  }
  const auto [tested, report] = Shell("unzip -tq '" + archive + "'");
  EXPECT_TRUE(tested) << report;
  EXPECT_EQ(NamesIn(archive), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(Shell("unzip -p '" + archive + "' b.txt").second, "second");
  EXPECT_LT(fs::file_size(archive), 64u * 1024) << "a piece of a failed entry stayed";
}

}  // namespace
}  // namespace pyratile
