// pyratile-cli over batches: --json and --quiet, --sources-from, --shard, and the completion records
// that --skip-done reads. The JSON is read with Qt's parser, not with the program's own code.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/CliFixture.h"
#include "tests/support/CliProcess.h"
#include "tests/support/SourceFixtures.h"
#include "tiling/OutputFolder.h"

namespace pyratile {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::LastLine;
using testing::ReadText;

testing::Rgba8 Pattern(uint32_t x, uint32_t y) { return {uint8_t(x * 7), uint8_t(y * 3), uint8_t(x ^ y), 255}; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Every line of text as a JSON object; a line that is not one fails the test.
std::vector<QJsonObject> JsonLines(const std::string& text) {
  std::vector<QJsonObject> objects;
  for (const std::string& line : Lines(text)) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_TRUE(document.isObject()) << error.errorString().toStdString() << ": " << line;
    objects.push_back(document.object());
  }
  return objects;
}

std::string Text(const QJsonObject& object, const char* key) { return object.value(key).toString().toStdString(); }
int64_t Number(const QJsonObject& object, const char* key) { return object.value(key).toInteger(-1); }

int64_t BytesBelow(const std::string& folder) {
  int64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) bytes += static_cast<int64_t>(entry.file_size());
  return bytes;
}

class BatchTest : public testing::CliFixture {
 protected:
  std::string Source(const std::string& name, uint32_t width = 300, uint32_t height = 200) {
    const std::string path = scratch / name;
    testing::WriteKro(path, width, height, 8, Pattern);
    return path;
  }

  std::string List(const std::string& text) {
    const std::string path = scratch / "list.txt";
    std::ofstream(path) << text;
    return path;
  }
};

TEST_F(BatchTest, JsonGivesOneObjectPerSourceAndNothingElse) {
  const std::string good = Source("good.kro", 600, 300);
  const std::string cut = scratch / "cut.jpg";
  testing::WriteJpegDamagedAtItsEnd(cut, 300, 600);
  // Quotes, a backslash and a byte that is not UTF-8 in the file name.
  const std::string odd = Source("odd \"q\" \\ caf\xe9.kro");
  const std::string out = scratch / "out";
  const CliRun run = Cli({"--json", good, scratch / "missing.kro", cut, odd, "-o", out});
  EXPECT_EQ(run.Exit, 1);
  const auto objects = JsonLines(run.Out);
  ASSERT_EQ(objects.size(), 4u) << run.Out;
  const std::set<QString> keys = {"source", "status", "layout", "output", "page",    "width",
                                  "height", "levels", "tiles",  "bytes",  "seconds", "error"};
  for (const QJsonObject& object : objects) {
    const QStringList given = object.keys();
    EXPECT_EQ(std::set<QString>(given.begin(), given.end()), keys) << Text(object, "source");
    EXPECT_EQ(Text(object, "layout"), "panojs");
    EXPECT_GE(object.value("seconds").toDouble(-1), 0);
  }

  const QJsonObject& done = objects[0];
  EXPECT_EQ(Text(done, "source"), good);
  EXPECT_EQ(Text(done, "status"), "completed");
  EXPECT_EQ(Text(done, "output"), out + "/good/");
  EXPECT_EQ(Text(done, "page"), out + "/good/PanoJS.html");
  EXPECT_TRUE(fs::exists(Text(done, "page")));
  EXPECT_EQ(Number(done, "width"), 600);
  EXPECT_EQ(Number(done, "height"), 300);
  EXPECT_EQ(Number(done, "levels"), 3);  // 600 x 300, 300 x 150, 150 x 75
  EXPECT_EQ(Number(done, "tiles"), 9);
  EXPECT_EQ(Number(done, "bytes"), BytesBelow(out + "/good"));  // tiles, page and scripts: all the folder holds
  EXPECT_TRUE(done.value("error").isNull());

  EXPECT_EQ(Text(objects[1], "status"), "failed");
  EXPECT_EQ(Text(objects[1], "error"), "File not found: " + scratch / "missing.kro");
  EXPECT_TRUE(objects[1].value("page").isNull());

  EXPECT_EQ(Text(objects[2], "status"), "incomplete");
  EXPECT_EQ(Text(objects[2], "error"), "Read file error");
  EXPECT_TRUE(objects[2].value("page").isNull());
  // Its pyramid is there, up to the row the source could be read to, and counted as it lies.
  int64_t cutTiles = 0;
  for (const auto& entry : fs::recursive_directory_iterator(out + "/cut"))
    cutTiles += entry.path().extension() == ".jpg";
  EXPECT_GT(cutTiles, 0);
  EXPECT_EQ(Number(objects[2], "tiles"), cutTiles);
  EXPECT_EQ(Number(objects[2], "bytes"), BytesBelow(out + "/cut"));

  // The foreign byte comes back as the lone surrogate U+DCE9, the rest as it was.
  EXPECT_EQ(Text(objects[3], "status"), "completed");
  EXPECT_EQ(objects[3].value("source").toString(),
            QString::fromStdString(scratch / "odd \"q\" \\ caf") + QChar(0xDCE9) + QStringLiteral(".kro"));
  EXPECT_NE(run.Out.find(R"(odd \"q\" \\ caf\udce9.kro")"), std::string::npos) << run.Out;

  // The messages stay on standard error.
  EXPECT_NE(run.Err.find("Read file error"), std::string::npos) << run.Err;
}

TEST_F(BatchTest, JsonCountsTheLevelsTilesAndBytesOfEveryLayout) {
  const std::string source = Source("pano.kro", 1100, 700);
  struct Case {
    std::string Viewer;
    int64_t Levels, Tiles;
  };
  // 1100 x 700 in tiles of 256: 5 x 3, then 3 x 2, 2 x 1 and 1 x 1, where Deep Zoom goes on to its
  // levels of 1 x 1 pixel.
  for (const Case& c : {Case{"panojs", 4, 24}, Case{"zoomify", 4, 24}, Case{"deepzoom", 12, 32}, Case{"iiif", 4, 24},
                        Case{"none", 1, 15}}) {
    SCOPED_TRACE(c.Viewer);
    testing::ScratchFolder out;
    const CliRun run = Cli({"--json", "--viewer", c.Viewer, source, "-o", out.Path()});
    const auto objects = JsonLines(run.Out);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(Number(objects[0], "levels"), c.Levels);
    EXPECT_EQ(Number(objects[0], "tiles"), c.Tiles);
    // The folder was empty: all it holds now is the pyramid.
    EXPECT_EQ(Number(objects[0], "bytes"), BytesBelow(out.Path()));
  }
}

// Over the pyramid of a larger picture, a run counts the files it wrote, not those the other left
// beside them in the folders (a layout whose image folder is its own walks none of it).
TEST_F(BatchTest, JsonCountsTheFilesTheRunWroteNotThoseAnEarlierOneLeft) {
  fs::create_directories(scratch / "large");
  const std::string large = Source("large/pano.kro", 2300, 1300);
  const std::string small = Source("pano.kro", 700, 300);
  for (const std::string viewer : {"deepzoom", "zoomify", "iiif", "xyz"}) {
    SCOPED_TRACE(viewer);
    testing::ScratchFolder fresh;
    const auto alone = JsonLines(Cli({"--json", "--viewer", viewer, small, "-o", fresh.Path()}).Out);
    ASSERT_EQ(alone.size(), 1u);
    testing::ScratchFolder over;
    ASSERT_EQ(Cli({"--quiet", "--viewer", viewer, large, "-o", over.Path()}).Exit, 0);
    const auto objects =
        JsonLines(Cli({"--json", "--overwrite-other", "--viewer", viewer, small, "-o", over.Path()}).Out);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(Text(objects[0], "status"), "completed");
    EXPECT_EQ(Number(objects[0], "bytes"), Number(alone[0], "bytes"));
    EXPECT_GT(BytesBelow(over.Path()), Number(objects[0], "bytes"));  // the larger pyramid's files are still there
  }
}

// A picture stored on its side is published upright: --json and the record give the size the pages and
// info.json give, the stored one only with --keep-orientation.
TEST_F(BatchTest, JsonAndTheRecordGiveThePublishedSize) {
  const std::string source = scratch / "turned.tif";
  for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
    ASSERT_TRUE(testing::WriteTiff(source, {.Width = 300, .Height = 200, .Orientation = orientation}, Pattern));
    const bool sideways = orientation >= 5;
    for (const bool keep : {false, true}) {
      testing::ScratchFolder out;
      std::vector<std::string> args = {"--json", "--skip-done", "--viewer", "none", source, "-o", out.Path()};
      if (keep) args.push_back("--keep-orientation");
      const std::vector<QJsonObject> objects = JsonLines(Cli(args).Out);
      ASSERT_EQ(objects.size(), 1u);
      QJsonParseError error;
      const QJsonObject record =
          QJsonDocument::fromJson(QByteArray::fromStdString(ReadText(out / ".pyratile-done.json")), &error).object();
      SCOPED_TRACE(std::to_string(orientation) + (keep ? " kept" : ""));
      for (const QJsonObject& said : {objects[0], record}) {
        EXPECT_EQ(Number(said, "width"), sideways && !keep ? 200 : 300);
        EXPECT_EQ(Number(said, "height"), sideways && !keep ? 300 : 200);
      }
    }
  }
}

TEST_F(BatchTest, QuietPrintsErrorsOnly) {
  const std::string source = Source("pano.kro");
  // A notice and an earlier pyramid are no errors.
  ASSERT_EQ(Cli({source, "-o", scratch / "out"}).Exit, 0);
  const CliRun quiet = Cli({"--quiet", "-t", "300", source, "-o", scratch / "out"});
  EXPECT_EQ(quiet.Exit, 0);
  EXPECT_EQ(quiet.Out, "");
  EXPECT_EQ(quiet.Err, "");
  EXPECT_TRUE(fs::exists(scratch / "out/PanoJS.html"));

  const CliRun failed = Cli({"--quiet", source, scratch / "gone.kro", "-o", scratch / "both"});
  EXPECT_EQ(failed.Exit, 1);
  EXPECT_EQ(failed.Out, "");
  EXPECT_EQ(failed.Err, "File not found: " + scratch / "gone.kro" + "\n");

  // With --json, the objects stay.
  EXPECT_EQ(JsonLines(Cli({"--quiet", "--json", source, "-o", scratch / "out"}).Out).size(), 1u);
}

TEST_F(BatchTest, ThePageIsTheLastLineAndSeveralSourcesEndWithASummary) {
  const std::string one = Source("one.kro");
  const CliRun single = Cli({one, "--viewer", "deepzoom", "-o", scratch / "single"});
  EXPECT_EQ(LastLine(single.Out), scratch / "single/DeepZoom.html");

  const CliRun zipped = Cli({one, "--zip", "-o", scratch / "zipped"});
  EXPECT_EQ(LastLine(zipped.Out), scratch / "zipped/one.zip");

  const std::string two = Source("two.kro");
  const CliRun several = Cli({one, two, scratch / "three.kro", "-o", scratch / "several"});
  EXPECT_EQ(several.Exit, 1);
  EXPECT_NE(several.Out.find("\none.kro: " + scratch / "several/one/PanoJS.html\n"), std::string::npos) << several.Out;
  EXPECT_NE(several.Out.find("\ntwo.kro: " + scratch / "several/two/PanoJS.html\n"), std::string::npos) << several.Out;
  EXPECT_EQ(LastLine(several.Out).rfind("3 sources: 2 completed, 1 failed (three.kro). Elapsed time : 00:00:", 0), 0u)
      << several.Out;
}

TEST_F(BatchTest, ListedSourcesAreSharedByShardsWithoutOverlapOrGap) {
  std::string list = "# five sources, one left out\r\n\r\n";
  std::vector<std::string> sources;
  for (const char* name : {"a.kro", "b.kro", "c.kro", "d.kro", "e.kro"}) {
    sources.push_back(Source(name, 100, 80));
    list += std::string(name[0] == 'c' ? "  # " : "") + sources.back() + "\r\n";
  }
  const std::string listFile = List(list);
  std::multiset<std::string> tiled;
  for (const char* shard : {"0/2", "1/2"}) {
    const CliRun run =
        Cli({"--json", "--viewer", "none", "--sources-from", listFile, "--shard", shard, "-o", scratch / "out"});
    EXPECT_EQ(run.Exit, 0) << run.Err;
    for (const QJsonObject& object : JsonLines(run.Out)) {
      EXPECT_EQ(Text(object, "status"), "completed");
      tiled.insert(Text(object, "source"));
    }
  }
  EXPECT_EQ(tiled, (std::multiset<std::string>{sources[0], sources[1], sources[3], sources[4]}));
  EXPECT_TRUE(fs::exists(scratch / "out/e/img/e_00000_00000_00000.jpg"));

  // From standard input: each goes into its own folder, however few.
  std::ofstream(scratch / "plain.txt") << sources[1] << "\n";
  const CliRun one =
      Cli({"--viewer", "none", "--sources-from", "-", "-o", scratch / "in"}, "exec <'" + scratch / "plain.txt" + "'; ");
  EXPECT_EQ(one.Exit, 0) << one.Err;
  EXPECT_TRUE(fs::exists(scratch / "in/b/img/b_00000_00000_00000.jpg"));
  EXPECT_EQ(LastLine(one.Out).rfind("1 source: 1 completed. Elapsed time", 0), 0u) << one.Out;

  // Positional sources come first; shard 1/3 of (a, b, d) is b.
  const CliRun mixed = Cli({"--json", "--viewer", "none", sources[0], "--sources-from", scratch / "plain.txt",
                            sources[3], "--shard", "1/3", "-o", scratch / "mixed"});
  const auto objects = JsonLines(mixed.Out);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(Text(objects[0], "source"), sources[3]);

  // A shard past the end of the list has nothing to do.
  const CliRun empty = Cli({"--json", "--sources-from", scratch / "plain.txt", "--shard", "3/4"});
  EXPECT_EQ(empty.Exit, 0);
  EXPECT_EQ(empty.Out, "");
}

TEST_F(BatchTest, BadBatchOptionsAreUsageErrors) {
  const std::string source = Source("pano.kro");
  const std::vector<std::vector<std::string>> cases = {
      {source, "--shard", "4/4"},
      {source, "--shard", "1"},
      {source, "--shard", "-1/4"},
      {source, "--shard", "0/0"},
      {"--sources-from", scratch / "no-such-list.txt"},
      {"--sources-from", scratch.Path()},
      {"--sources-from", "-", "--title", "One name"},
      {source, "--iiif-id", "https://example.org/iiif/pano"},  // not a IIIF viewer
      {source, "--viewer", "iiif", "--iiif-id", "not a url"},
      {source, "--viewer", "iiif", "--iiif-id", "example.org/iiif/pano"},
      {source, "--viewer", "iiif2", "--iiif-id", "ftp://example.org/pano"},
      {source, "--viewer", "iiif", "--iiif-id", "https:///pano"},
      {source, "--viewer", "iiif", "--iiif-id", "https://example.org/my pano"},
      {source, "--viewer", "iiif", "--iiif-id", "/iiif/pano"},
  };
  for (const auto& args : cases) {
    const CliRun run = Cli(args, "exec </dev/null; ");
    EXPECT_EQ(run.Exit, 2) << ::testing::PrintToString(args) << run.Err;
    EXPECT_FALSE(run.Err.empty());
  }
  EXPECT_FALSE(fs::exists(scratch / "img"));
  // Any case of the scheme, a port and a query are fine.
  EXPECT_EQ(
      Cli({source, "--viewer", "iiif", "--iiif-id", "HTTP://example.org:8080/iiif?id=pano", "-o", scratch / "out"})
          .Exit,
      0);
}

TEST_F(BatchTest, SkipDonePassesOverWhatARecordMatchesOnly) {
  const std::string a = Source("a.kro", 600, 300), b = Source("b.kro");
  const std::string list = List(a + "\n" + b + "\n");
  const std::string out = scratch / "out";
  const auto statuses = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"--json", "--skip-done", "--sources-from", list, "-o", out};
    args.insert(args.end(), extra.begin(), extra.end());
    const CliRun run = Cli(args);
    EXPECT_EQ(run.Exit, 0) << run.Err;
    std::vector<std::string> seen;
    for (const QJsonObject& object : JsonLines(run.Out)) seen.push_back(Text(object, "status"));
    return seen;
  };
  using Seen = std::vector<std::string>;
  EXPECT_EQ(statuses({}), (Seen{"completed", "completed"}));

  // The record says what was tiled, how, and what came of it.
  QJsonParseError error;
  const QJsonObject record =
      QJsonDocument::fromJson(QByteArray::fromStdString(ReadText(out + "/a/.pyratile-done.json")), &error).object();
  EXPECT_EQ(Text(record, "source"), a);
  EXPECT_EQ(Number(record, "source_bytes"), static_cast<int64_t>(fs::file_size(a)));
  EXPECT_EQ(Text(record, "viewer"), "panojs");
  EXPECT_EQ(Number(record, "quality"), 90);
  EXPECT_EQ(Number(record, "tiles"), 9);
  EXPECT_EQ(Text(record, "page"), out + "/a/PanoJS.html");

  const auto skipped = Cli({"--json", "--skip-done", "--sources-from", list, "-o", out});
  const auto objects = JsonLines(skipped.Out);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(Text(objects[0], "status"), "skipped");
  EXPECT_EQ(Number(objects[0], "tiles"), 9);  // from the record
  EXPECT_EQ(Text(objects[0], "page"), out + "/a/PanoJS.html");

  // A changed source, other options, a record that is not one, or none at all: tiled again.
  fs::last_write_time(b, fs::last_write_time(b) + std::chrono::seconds(1));
  EXPECT_EQ(statuses({}), (Seen{"skipped", "completed"}));
  EXPECT_EQ(statuses({"-q", "80"}), (Seen{"completed", "completed"}));
  EXPECT_EQ(statuses({"-q", "80", "-j", "1"}), (Seen{"skipped", "skipped"}));  // threads do not shape the output
  // The tile format and chroma shape it; named as the defaults, they are the runs without them.
  EXPECT_EQ(statuses({"-q", "80", "--format", "webp"}), (Seen{"completed", "completed"}));
  EXPECT_EQ(statuses({"-q", "80", "--format", "webp"}), (Seen{"skipped", "skipped"}));
  EXPECT_EQ(statuses({"-q", "80", "--format", "jpeg", "--chroma", "420"}), (Seen{"completed", "completed"}));
  EXPECT_EQ(statuses({"-q", "80"}), (Seen{"skipped", "skipped"}));
  EXPECT_EQ(statuses({"-q", "80", "--chroma", "444"}), (Seen{"completed", "completed"}));
  // Every option that shapes the output is in the record, each under a name of its own.
  for (const std::vector<std::string>& options : {std::vector<std::string>{"--levels", "tiles"},
                                                  {"--levels", "pixels"},
                                                  {"--viewer", "deepzoom", "--overlap", "1"},
                                                  {"--background", "red"},
                                                  {"--keep-orientation"}}) {
    std::vector<std::string> args = {"-q", "80"};
    args.insert(args.end(), options.begin(), options.end());
    SCOPED_TRACE(options.front());
    EXPECT_EQ(statuses(args), (Seen{"completed", "completed"}));
    EXPECT_EQ(statuses(args), (Seen{"skipped", "skipped"}));
  }
  EXPECT_EQ(statuses({"-q", "80"}), (Seen{"completed", "completed"}));
  testing::WriteBytes(out + "/a/.pyratile-done.json", {'{'});
  fs::remove(out + "/b/.pyratile-done.json");
  EXPECT_EQ(statuses({"-q", "80"}), (Seen{"completed", "completed"}));
  fs::remove(out + "/b/PanoJS.html");  // a record without its page
  EXPECT_EQ(statuses({"-q", "80"}), (Seen{"skipped", "completed"}));
  // A run without --skip-done writes no record, but removes the one it makes stale.
  ASSERT_EQ(Cli({a, "-o", out + "/a", "-q", "70"}).Exit, 0);
  EXPECT_FALSE(fs::exists(out + "/a/.pyratile-done.json"));
  EXPECT_EQ(statuses({"-q", "80"}), (Seen{"completed", "skipped"}));
}

TEST_F(BatchTest, ARunCutOffLeavesNoRecordSoTheNextOneTilesAgain) {
  const std::string big = Source("big.kro", 256, 20000);
  const std::string list = List(big + "\n");
  const std::string out = scratch / "out";
  ASSERT_EQ(Cli({"--skip-done", "--viewer", "none", "--sources-from", list, "-o", out}).Exit, 0);
  ASSERT_TRUE(fs::exists(out + "/big/.pyratile-done.json"));

  // Other options: the record goes before the first strip, and no new one comes of a stopped run.
  const pid_t pid =
      Start({"--skip-done", "--viewer", "none", "-q", "50", "-j", "1", "--sources-from", list, "-o", out});
  ASSERT_TRUE(testing::WaitForText(scratch / "stdout", "Exporting row"));
  ::kill(pid, SIGSTOP);
  EXPECT_FALSE(fs::exists(out + "/big/.pyratile-done.json"));
  ::kill(pid, SIGTERM);
  ::kill(pid, SIGCONT);
  EXPECT_EQ(Finish(pid).Exit, 143);
  EXPECT_FALSE(fs::exists(out + "/big/.pyratile-done.json"));

  // Back to the first options: the pyramid on disk is not theirs any more.
  const CliRun again = Cli({"--json", "--skip-done", "--viewer", "none", "--sources-from", list, "-o", out});
  const auto objects = JsonLines(again.Out);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(Text(objects[0], "status"), "completed");
}

// Stopped, a run keeps the tiles it wrote: its object counts them as they lie in the folder.
TEST_F(BatchTest, AStoppedRunCountsTheTilesItLeaves) {
  const std::string big = Source("big.kro", 256, 20000);
  const std::string out = scratch / "out";
  const pid_t pid = Start({"--json", "--viewer", "none", "-j", "1", big, "-o", out});
  const auto tiles = [&] {
    int64_t count = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(out, error), end; !error && it != end; it.increment(error))
      count += it->path().extension() == ".jpg";
    return count;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (tiles() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::kill(pid, SIGINT);
  const CliRun run = Finish(pid);
  EXPECT_EQ(run.Exit, 130);
  const auto objects = JsonLines(run.Out);
  ASSERT_EQ(objects.size(), 1u) << run.Out;
  EXPECT_EQ(Text(objects[0], "status"), "aborted");
  EXPECT_GT(tiles(), 0);
  EXPECT_EQ(Number(objects[0], "tiles"), tiles());
  EXPECT_EQ(Number(objects[0], "bytes"), BytesBelow(out));
  EXPECT_TRUE(objects[0].value("page").isNull());
}

// A run that fails half-way (here a file size limit, as a full disk) keeps the tiles it wrote: its
// object counts them as they lie, and its last line says so.
TEST_F(BatchTest, AFailedRunCountsTheTilesItLeaves) {
  const std::string source = scratch / "half.kro";
  testing::WriteKro(source, 512, 512, 8, testing::FlatBandThenNoise);
  const std::string out = scratch / "out";
  const std::string limit = "trap '' XFSZ; ulimit -f 40; ";  // 20 kB a file
  const CliRun json = Cli({"--json", "-j", "1", "-q", "100", source, "-o", out}, limit);
  EXPECT_EQ(json.Exit, 1) << json.Err;
  const auto objects = JsonLines(json.Out);
  ASSERT_EQ(objects.size(), 1u) << json.Out;
  EXPECT_EQ(Text(objects[0], "status"), "failed");
  EXPECT_NE(Text(objects[0], "error").find("File too large"), std::string::npos) << Text(objects[0], "error");
  int64_t tiles = 0;
  for (const auto& entry : fs::recursive_directory_iterator(out)) tiles += entry.path().extension() == ".jpg";
  EXPECT_GT(tiles, 0);
  EXPECT_EQ(Number(objects[0], "tiles"), tiles);
  EXPECT_EQ(Number(objects[0], "bytes"), BytesBelow(out));

  fs::remove_all(out);
  const CliRun text = Cli({"-j", "1", "-q", "100", source, "-o", out}, limit);
  EXPECT_NE(LastLine(text.Out).find("Tiling failed. Elapsed time : "), std::string::npos) << text.Out;
  EXPECT_NE(LastLine(text.Out).find(". " + std::to_string(tiles) + " tiles kept in " + out + "/ ("), std::string::npos)
      << text.Out;
}

// A run refused because another holds its folder wrote nothing: the other's fresh tiles there are not
// counted as its own.
TEST_F(BatchTest, ARunRefusedByAnotherRunsLockCountsNoneOfItsTiles) {
  const std::string out = scratch / "out";
  fs::create_directories(out + "/img");
  const OutputFolderLock other(out);
  testing::WriteBytes(out + "/img/other_00000_00000_00000.jpg", {0xFF, 0xD8});
  const CliRun run = Cli({"--json", "--overwrite-other", Source("a.kro"), "-o", out});
  EXPECT_EQ(run.Exit, 1);
  const auto objects = JsonLines(run.Out);
  ASSERT_EQ(objects.size(), 1u) << run.Out;
  EXPECT_EQ(Text(objects[0], "status"), "failed");
  EXPECT_EQ(Number(objects[0], "tiles"), 0);
  EXPECT_EQ(Number(objects[0], "bytes"), 0);
  const CliRun text = Cli({"--overwrite-other", Source("a.kro"), "-o", out});
  EXPECT_NE(text.Err.find("Another run is writing into the output folder"), std::string::npos) << text.Err;
  EXPECT_EQ(text.Out.find("kept"), std::string::npos) << text.Out;
}

// Stopped among several, the run still ends with its summary: what ended how, and what never started.
TEST_F(BatchTest, AStopAmongSeveralSourcesIsSummedUp) {
  const std::string small = Source("small.kro");
  const std::string big = Source("big.kro", 256, 20000);
  const pid_t pid = Start({"--viewer", "none", "-j", "1", small, big, Source("later.kro"), "-o", scratch / "out"});
  // The big source's run has begun: the stop ends it.
  ASSERT_TRUE(testing::WaitForText(scratch / "stdout", "big.kro -> "));
  ::kill(pid, SIGINT);
  const CliRun run = Finish(pid);
  EXPECT_EQ(run.Exit, 130);
  EXPECT_EQ(LastLine(run.Out).rfind("3 sources: 1 completed, 1 aborted (big.kro), 1 not started. Elapsed time : ", 0),
            0u)
      << run.Out;
}

// What the manifests say shapes the output: another title on the list line, licence, summary or metadata
// tiles the source again.
TEST_F(BatchTest, SkipDoneTakesWhatTheManifestsSayForPartOfTheOptions) {
  const std::string a = Source("a.kro");
  const std::string out = scratch / "out";
  const auto status = [&](const std::string& line, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--json",   "--skip-done", "--sources-from", List(line + "\n"),        "-o", out,
                                     "--viewer", "iiif",        "--iiif-base",    "https://example.org/set"};
    args.insert(args.end(), extra.begin(), extra.end());
    const CliRun run = Cli(args);
    EXPECT_EQ(run.Exit, 0) << run.Err;
    const auto objects = JsonLines(run.Out);
    return objects.size() == 1 ? Text(objects[0], "status") : std::string("?");
  };
  const std::vector<std::string> said = {
      "--rights", "https://creativecommons.org/licenses/by/4.0/", "--summary", "S", "--metadata", "Date=1888"};
  EXPECT_EQ(status(a + "\tHarbour", said), "completed");
  EXPECT_NE(ReadText(out + "/a/.pyratile-done.json").find("\"title\": \"Harbour\""), std::string::npos);
  EXPECT_NE(ReadText(out + "/a/a/manifest.json").find("\"label\": {\"none\": [\"Harbour\"]}"), std::string::npos);
  EXPECT_EQ(status(a + "\tHarbour", said), "skipped");
  EXPECT_EQ(status(a + "\tMarket", said), "completed");
  for (const auto& [option, value] : {std::pair{"--rights", "http://rightsstatements.org/vocab/InC/1.0/"},
                                      {"--summary", "T"},
                                      {"--metadata", "Date=1889"}}) {
    std::vector<std::string> changed = said;
    for (std::size_t i = 0; i + 1 < changed.size(); i += 2)
      if (changed[i] == option) changed[i + 1] = value;
    EXPECT_EQ(status(a + "\tMarket", changed), "completed") << option;
  }
}

}  // namespace
}  // namespace pyratile
