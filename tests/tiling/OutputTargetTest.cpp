// The targets a run writes into: the same puts, replacements, removals and read-backs give the same
// files, whether each is a file of its own or an entry of the archive, checked with Info-ZIP's unzip
// and Python's zipfile, which share nothing with the writer.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "files/AtomicFile.h"
#include "files/CountedTarget.h"
#include "files/TextFile.h"
#include "files/UniqueFd.h"
#include "source/VelmarUtils.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/SourceFixtures.h"
#include "tiling/OutputTargets.h"
#include "tiling/ZipTarget.h"

namespace pyratile {
namespace {

namespace fs = std::filesystem;
using testing::Shell;

// Every file below folder with its bytes, by its path relative to folder.
std::map<std::string, std::string> FilesBelow(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[entry.path().lexically_relative(folder).string()] = ReadWholeFile(entry.path());
  return files;
}

// What a target published in out: the folder's files, or the archive's unzipped.
std::map<std::string, std::string> Published(const OutputTarget& target, const std::string& out,
                                             const std::string& scratch) {
  const std::string archive = target.SingleFile();
  if (archive.empty()) return FilesBelow(out);
  const auto [tested, report] = Shell("unzip -tq '" + archive + "'");
  EXPECT_TRUE(tested) << report;
  const std::string unzipped = scratch + "/unzipped";
  fs::create_directories(unzipped);
  const auto [done, output] = Shell("cd '" + unzipped + "' && unzip -q '" + archive + "'");
  EXPECT_TRUE(done) << output;
  return FilesBelow(unzipped);
}

TEST(OutputTarget, EveryKindPublishesTheSameFilesFromTheSamePuts) {
  for (const OutputKind kind : {OutputKind::Folder, OutputKind::Zip}) {
    SCOPED_TRACE(kind == OutputKind::Zip ? "zip" : "folder");
    testing::ScratchFolder scratch;
    const std::string out = WithTrailingSeparator(scratch / "out");
    fs::create_directories(out);
    const std::unique_ptr<OutputTarget> made = MakeOutputTarget(kind, out, "pano.kro");
    // As a run puts its files: through the count of what it put.
    CountedTarget counted(*made);
    OutputTarget* const target = &counted;
    // Made without a name, as the pyramidal TIFF is; and one whose name went (where the system has no
    // unnamed files), whose bytes can only be copied.
    const UniqueFd unnamed(OpenScratchBeside(target->ScratchFolder(out + "pano.tif") + "pano.tif"));
    ASSERT_TRUE(unnamed.IsOpen());
    ASSERT_EQ(::write(unnamed.Get(), "assembled elsewhere", 19), 19);
    WriteWholeFile(scratch / "local.tif", "named once");
    const UniqueFd unlinked(::open((scratch / "local.tif").c_str(), O_RDONLY));
    fs::remove(scratch / "local.tif");

    target->MakeFolder(out + "img");
    target->MakeFolder(out + "img/0");
    target->Write(out + "img/0/0_0.jpg", "first");
    target->Write(out + "img/0/0_1.jpg", "kept");
    target->Write(out + "img/0/0_0.jpg", "second");
    target->Write(out + "img/gone.jpg", "dropped");
    target->Remove(out + "img/gone.jpg");
    target->Remove(out + "img/never.jpg");
    target->Take(unnamed.Get(), out + "pano.tif");
    target->Take(unlinked.Get(), out + "copy.tif");
    target->Write(out + "page.html", "");

    EXPECT_EQ(target->Read(out + "img/0/0_0.jpg"), "second");
    EXPECT_EQ(target->Read(out + "img/gone.jpg"), std::nullopt);
    EXPECT_EQ(target->Read(out + "img/never.jpg"), std::nullopt);
    EXPECT_EQ(target->Read(out + "pano.tif"), "assembled elsewhere");
    EXPECT_EQ(target->Read(out + "copy.tif"), "named once");
    // The last of each name, none of those taken away.
    EXPECT_EQ(target->HeldBytes(), int64_t{6 + 4 + 19 + 10});
    if (kind == OutputKind::Zip) {
      EXPECT_TRUE(fs::is_empty(out)) << "the archive is there before it is whole";
    }
    target->Finish();

    EXPECT_EQ(Published(*target, out, scratch.Path()),
              (std::map<std::string, std::string>{{"img/0/0_0.jpg", "second"},
                                                  {"img/0/0_1.jpg", "kept"},
                                                  {"page.html", ""},
                                                  {"pano.tif", "assembled elsewhere"},
                                                  {"copy.tif", "named once"}}));
  }
}

// A folder's files from before the run, and a file that could not be put, are not what the run put.
TEST(CountedTarget, CountsNeitherTheFilesFoundThereNorOneThatFailed) {
  testing::ScratchFolder scratch;
  const std::string out = WithTrailingSeparator(scratch.Path());
  WriteWholeFile(out + "old.jpg", "left by an earlier run");
  WriteWholeFile(out + "replaced.jpg", "an earlier run's");
  CountedTarget target(FilesAsNamed());
  target.Write(out + "replaced.jpg", "new");
  EXPECT_THROW(target.Write(out + "no/such/folder.jpg", "lost"), std::runtime_error);
  target.Remove(out + "old.jpg");  // not this run's: takes nothing off the count
  EXPECT_EQ(target.HeldBytes(), int64_t{3});
}

// Far more entries than the archive looks through one by one, and than the classic end record counts:
// the early ones are found in the sorted index, replacements anywhere leave one entry of each name, the
// newest, and the directory left without the replaced ones still counts past 65535 in its ZIP64 records.
TEST(ZipTarget, ManyEntriesAreFoundAndEachNameIsInTheArchiveOnce) {
  testing::ScratchFolder scratch;
  const std::string out = WithTrailingSeparator(scratch.Path());
  ZipTarget target(out, out + "many.zip");
  constexpr int kEntries = 70000;
  const auto name = [&out](int at) { return out + "t/" + std::to_string(at) + ".jpg"; };
  for (int at = 0; at < kEntries; ++at) target.Write(name(at), "tile " + std::to_string(at));
  for (const int at : {0, 1, kEntries / 2, kEntries - 1})
    EXPECT_EQ(target.Read(name(at)), "tile " + std::to_string(at));
  for (const int at : {0, 7, kEntries - 1}) target.Write(name(at), "again " + std::to_string(at));
  target.Remove(name(3));
  EXPECT_EQ(target.Read(name(7)), "again 7");
  EXPECT_EQ(target.Read(name(3)), std::nullopt);
  target.Finish();

  const auto [listed, report] = Shell(
      "python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); n = z.namelist(); "
      "print(len(n), len(set(n)), z.read(\"t/0.jpg\").decode(), z.read(\"t/8.jpg\").decode(), z.testzip())' '" +
      out + "many.zip'");
  EXPECT_TRUE(listed) << report;
  EXPECT_EQ(report, std::to_string(kEntries - 1) + " " + std::to_string(kEntries - 1) + " again 0 tile 8 None\n");
}

TEST(ZipTarget, RefusesAPathOutsideItsFolderAndMakesNothingBeforeTheFirstFile) {
  testing::ScratchFolder scratch;
  const std::string out = WithTrailingSeparator(scratch / "out");
  fs::create_directories(out);
  {
    ZipTarget target(out, out + "pano.zip");
    for (const std::string& path : {scratch / "elsewhere.jpg", out})
      EXPECT_THROW(target.Write(path, "x"), std::runtime_error) << path;
  }
  EXPECT_TRUE(fs::is_empty(out));
}

// A file the archive cannot take in (the disk full, or a file size limit as here) is gone from the disk
// as a folder's is: nothing the run made stays beside the archive.
TEST(ZipTarget, AFileItCannotTakeInLeavesNothingBehind) {
  testing::ScratchFolder scratch;
  const std::string out = WithTrailingSeparator(scratch / "out");
  fs::create_directories(out);
  ZipTarget target(out, out + "pano.zip");
  target.Write(out + "first.txt", "first");
  const UniqueFd assembled(OpenScratchBeside(out + "pano.tif"));
  ASSERT_TRUE(assembled.IsOpen());
  const std::string bytes(1 << 20, 't');
  ASSERT_EQ(::write(assembled.Get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  {
    const testing::FileSizeLimit small(256 * 1024);
    EXPECT_THROW(target.Take(assembled.Get(), out + "pano.tif"), std::runtime_error);
  }
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_EQ(target.Read(out + "pano.tif"), std::nullopt);
  EXPECT_EQ(target.Read(out + "first.txt"), "first");
}

}  // namespace
}  // namespace pyratile
