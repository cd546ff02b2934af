// Every way a run can end is told as it is: viewer files that could not be written, signals that
// stop the program or close its output, and failures that name their real cause.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tests/faults/FaultRun.h"
#include "tests/support/CliProcess.h"

namespace pyratile::faults {
namespace {

using testing::CliRun;
using testing::LastLine;

const char* CliViewerName(Viewer viewer) {
  switch (viewer) {
    case Viewer::Zoomify:
      return "zoomify";
    case Viewer::DeepZoom:
      return "deepzoom";
    case Viewer::None:
      return "none";
    default:
      return "panojs";
  }
}

// Counts .jpg files at any depth, each true adding one. The folder must exist, since the iterator
// throws otherwise.
int64_t CountTiles(const std::string& folder) {
  int64_t tiles = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    tiles += entry.is_regular_file() && entry.path().extension() == ".jpg";
  return tiles;
}

// SmallDiskRun is already a test fixture, so only the parameter interface is added. Where the
// tmpfs cannot be mounted, its SetUp skips the test.
class ViewerFilesTest : public SmallDiskRun, public ::testing::WithParamInterface<Viewer> {};

TEST_P(ViewerFilesTest, ThatCannotBeWrittenAreReportedBesideTheTilesThatWere) {
  const Viewer viewer = GetParam();
  UseKro(600, 400);
  // The device fills up as the last phase begins: every tile is written, no viewer file can be.
  host.OnStatus = [&](RecordingHost& h) {
    if (StartsWith(h.LastStatus(), "Copying")) FillDevice(disk + kPathSeparator + "filler");
  };

  const RunResult result = Run(viewer);

  EXPECT_EQ(result.Outcome, RunOutcome::Completed);
  EXPECT_TRUE(result.ViewerFilesFailed);
  ASSERT_EQ(host.Messages.size(), 1u);
  EXPECT_EQ(host.Messages[0].rfind("The tiles are complete, but the viewer files are not: Cannot ", 0), 0u)
      << host.Messages[0];
  EXPECT_NE(host.Messages[0].find(out), std::string::npos) << host.Messages[0];
  EXPECT_NE(host.Messages[0].find(std::strerror(ENOSPC)), std::string::npos) << host.Messages[0];
  EXPECT_EQ(host.LastStatus(), "Tiling completed. " + FormatThousands(result.TileCount) +
                                   " tiles created, but the viewer files are incomplete");
  EXPECT_EQ(CountTiles(out), result.TileCount);
  EXPECT_FALSE(result.ViewerFilesWritten);
}

// None is left out, as it has no viewer files that could fail.
INSTANTIATE_TEST_SUITE_P(Faults, ViewerFilesTest, ::testing::Values(Viewer::PanoJS, Viewer::Zoomify, Viewer::DeepZoom),
                         [](const ::testing::TestParamInfo<Viewer>& info) { return ViewerName(info.param); });

class CliEndingsTest : public FaultRun {
 protected:
  // Start of the names of the files that take the program's output, such as cli.stdout.
  std::string stem;

  void SetUp() override {
    FaultRun::SetUp();
    stem = scratch / "cli.";
  }

  // Runs the program to its end. Tests that must act on it midway call StartCli and FinishCli
  // themselves, with the same stem for both. shellPrefix carries shell commands such as a ulimit.
  CliRun Cli(const std::vector<std::string>& args, const std::string& shellPrefix = "",
             const std::string& program = PYRATILE_CLI) {
    return testing::FinishCli(testing::StartCli(program, args, stem, shellPrefix), stem);
  }
};

TEST_F(CliEndingsTest, MissingViewerPacksEndWithOneNamingThePackBeforeAnyTile) {
  UseKro(600, 400);
  // The program copied away from the packs that lie beside it.
  const std::string alone = scratch / "alone";
  fs::create_directories(alone);
  fs::copy_file(PYRATILE_CLI, alone + "/pyratile-cli");
  for (const auto& [viewer, pack] : {std::pair{Viewer::PanoJS, "panojs.z"}, std::pair{Viewer::Zoomify, "openzoom.z"},
                                     std::pair{Viewer::DeepZoom, "deepzoom.z"}}) {
    SCOPED_TRACE(pack);
    // Cleared each round, so that finding no out afterwards shows this run made none.
    fs::remove_all(out);
    const CliRun run =
        Cli({settings.SourcePath, "-o", out, "--viewer", CliViewerName(viewer)}, "", alone + "/pyratile-cli");
    EXPECT_EQ(run.Exit, 1);
    EXPECT_NE(run.Err.find(std::string(pack) + ": " + std::strerror(ENOENT)), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_FALSE(fs::exists(out));
  }
  // The viewer "None" needs no pack.
  EXPECT_EQ(Cli({settings.SourcePath, "-o", out, "--viewer", "none"}, "", alone + "/pyratile-cli").Exit, 0);
  EXPECT_GT(CountTiles(out), 0);
}

TEST_F(CliEndingsTest, TermAndHangUpStopTheRunLikeCtrlC) {
  UseKro(256, 20000);
  // 128 plus the signal's number: SIGTERM is 15, SIGHUP is 1.
  for (const auto& [signal, exit] : {std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
    SCOPED_TRACE(strsignal(signal));
    fs::remove_all(out);
    const pid_t pid = testing::StartCli(PYRATILE_CLI, {settings.SourcePath, "-o", out, "-j", "1"}, stem);
    ASSERT_TRUE(testing::WaitForText(stem + "stdout", "Exporting row"));
    // Held still, the program cannot finish before the signal reaches it.
    ::kill(pid, SIGSTOP);
    ::kill(pid, signal);
    ::kill(pid, SIGCONT);
    const CliRun run = testing::FinishCli(pid, stem);
    EXPECT_EQ(run.Exit, exit);
    EXPECT_EQ(LastLine(run.Out).rfind("Tiling aborted. Elapsed time : ", 0), 0u) << run.Out;
    EXPECT_NE(run.Err.find("stopping after the current step"), std::string::npos) << run.Err;
    // The page belongs to a finished pyramid; a stopped run must not leave one.
    EXPECT_FALSE(fs::exists(out + "PanoJS.html"));
  }
}

TEST_F(CliEndingsTest, AClosedStandardOutputDoesNotEndTheRun) {
  UseKro(600, 400);
  int pipeEnds[2];
  // The reading end is closed before the program starts, so the program cannot inherit it and keep
  // the pipe open. A write then raises SIGPIPE, whose default action ends the process, or fails
  // with EPIPE if that signal is ignored.
  ASSERT_EQ(::pipe(pipeEnds), 0);
  ::close(pipeEnds[0]);  // nobody reads: every write to standard output fails
  const pid_t pid =
      testing::StartCli(PYRATILE_CLI, {settings.SourcePath, "-o", out, "-t", "128"}, stem, "", pipeEnds[1]);
  ::close(pipeEnds[1]);
  const CliRun run = testing::FinishCli(pid, stem);
  EXPECT_EQ(run.Exit, 0) << run.Err;
  ExpectCompletePyramid(Viewer::PanoJS, 600, 400, 90);
}

TEST_F(CliEndingsTest, RefusalsNameTheirRealCause) {
  UseKro(600, 400);
  const std::string& sourcePath = settings.SourcePath;
  fs::create_directories(scratch / "folder.kro");
  // Opening a fifo to read normally waits for a writer, and none comes here, so the refusal has to
  // come before such an open.
  ASSERT_EQ(::mkfifo((scratch / "fifo.kro").c_str(), 0644), 0);
  fs::create_symlink(scratch / "nowhere", scratch / "dangling");
  testing::WriteBytes(scratch / "file", {0});
  // Longer than Linux allows for one name (255) and for a whole path (4096).
  const std::string longPath = scratch / (std::string(5000, 'd') + "/out");
  struct Case {
    std::vector<std::string> Args;
    std::string Message;
  };
  for (const Case& c : {
           Case{{scratch / "folder.kro"}, scratch / "folder.kro is a folder, not a regular file"},
           Case{{scratch / "fifo.kro"}, scratch / "fifo.kro is not a regular file"},
           Case{{"/dev/zero"}, "/dev/zero is not a regular file"},
           Case{{sourcePath, "-o", scratch / "dangling"},
                "Cannot create the output folder " + scratch / "dangling" + ": it is a link to " + scratch / "nowhere" +
                    ", which does not exist"},
           Case{{sourcePath, "-o", scratch / "file/out"},
                "Cannot create the output folder " + scratch / "file/out" + ": " + std::strerror(ENOTDIR)},
           Case{{sourcePath, "-o", longPath}, "...", /* the path's middle is left out */},
       }) {
    SCOPED_TRACE(c.Args.front() + (c.Args.size() > 2 ? " -o " + c.Args[2].substr(0, 200) : ""));
    const CliRun run = Cli(c.Args);
    EXPECT_EQ(run.Exit, 1);
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
    // The message about the path of 5000 characters must be shortened to stay under this.
    EXPECT_LT(run.Err.size(), 400u) << run.Err;
  }
  // The table's row for this path looks only for the dots; here the cause and the end of the path
  // are checked to survive the shortening.
  const CliRun tooLong = Cli({sourcePath, "-o", longPath});
  EXPECT_NE(tooLong.Err.find(std::strerror(ENAMETOOLONG)), std::string::npos) << tooLong.Err;
  EXPECT_NE(tooLong.Err.find("/out: "), std::string::npos) << tooLong.Err;
}

TEST_F(CliEndingsTest, AnUnreadableSourceSaysSo) {
  UseKro(600, 400);
  // Replaces all permission bits, which takes the right to read even from the owner.
  fs::permissions(settings.SourcePath, fs::perms::owner_write);
  // Root reads any file: the program then runs as nobody, which may pass through the scratch folder.
  const bool root = ::geteuid() == 0;
  if (root) fs::permissions(scratch.Path(), fs::perms::others_exec, fs::perm_options::add);
  // setpriv drops the user, group and extra groups, then becomes the program, so the exit status
  // and error text are the program's own.
  const CliRun run = root ? Cli({"--reuid=65534", "--regid=65534", "--clear-groups", PYRATILE_CLI, settings.SourcePath},
                                "", "/usr/bin/setpriv")
                          : Cli({settings.SourcePath});
  EXPECT_EQ(run.Exit, 1);
  // Equality, not a search: nothing else may be on standard error.
  EXPECT_EQ(run.Err, settings.SourcePath + " cannot be read: " + std::strerror(EACCES) + "\n");
}

TEST_F(CliEndingsTest, WorkerThreadsThatCannotBeHadAreToldWithTheWayOut) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "The sanitizers reserve more address space than the limit this test sets";
#endif
  UseKro(600, 400);
  // Each thread's stack takes address space; a thousand of them cannot fit into 400 MB.
  const CliRun run = Cli({settings.SourcePath, "-o", out, "-j", "1024"}, "ulimit -v 400000; ");
  EXPECT_EQ(run.Exit, 1);
  EXPECT_NE(run.Err.find("worker threads"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("-j 1"), std::string::npos) << run.Err;
}

// The levels from the pixels hold bands the whole picture wide: a picture too wide for the memory the
// run may have is refused before anything is written, the message naming what fits, and no fewer
// threads where there is one.
TEST_F(CliEndingsTest, LevelsFromThePixelsThatCannotFitAreRefusedNamingWhatFits) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "The sanitizers reserve more address space than the limit this test sets";
#endif
  // 40,000 pixels wide: bands of 512 rows take about 120 MB, twice, and of 256 rows half that.
  const std::string wide = scratch / "wide.kro";
  testing::WriteSparseKro(wide, {.Width = 40000, .Height = 600});
  const std::string folder = scratch / "wide-out";
  const CliRun run =
      Cli({wide, "-o", folder, "--levels", "pixels", "-f", "lanczos", "-q", "90", "-t", "512", "-j", "1"},
          "ulimit -v 170000; ");
  EXPECT_EQ(run.Exit, 1);
  EXPECT_NE(run.Err.find("--levels tiles"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("tile size of 256"), std::string::npos) << run.Err;
  EXPECT_EQ(run.Err.find("-j"), std::string::npos) << run.Err;
  EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
}

}  // namespace
}  // namespace pyratile::faults
