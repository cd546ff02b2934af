// The output folder served on 127.0.0.1: its files as they are, and nothing outside them.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/FolderServer.h"
#include "files/UniqueFd.h"
#include "tests/support/CliProcess.h"
#include "tests/support/HttpExchange.h"
#include "tests/support/SourceFixtures.h"

namespace pyratile {
namespace {

namespace fs = std::filesystem;

using testing::ConnectLoopback;
using testing::HttpExchange;
using testing::HttpRequest;

std::string Status(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }
std::string Body(const std::string& answer) { return answer.substr(answer.find("\r\n\r\n") + 4); }

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class FolderServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(scratch / "out/sphere/tiles/1");
    WriteText(scratch / "out/Pannellum.html", "<!DOCTYPE html><title>page</title>");
    WriteText(scratch / "out/sphere/tiles/1/f0_0.jpg", std::string("\xFF\xD8\xFF\0tile", 8));
    WriteText(scratch / "out/sphere/name with #.jpg", "odd name");
    for (const char* name : {"viewer.js", "module.mjs", "info.json", "tile.webp"})
      WriteText(scratch / "out/sphere/" + name, name);
    WriteText(scratch / "out/.pyratile-record", "{\"source\": \"/home/someone/secret.tif\"}");
    WriteText(scratch / "outside.txt", "not to be served");
    fs::create_symlink(scratch / "outside.txt", scratch / "out/link-out.txt");
    fs::create_symlink("Pannellum.html", scratch / "out/link-in.html");
  }

  testing::ScratchFolder scratch;
};

TEST_F(FolderServerTest, ServesTheFolderFilesAndNothingElse) {
  cli::FolderServer server(scratch / "out/");
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());
  EXPECT_EQ(server.Url("sphere/name with #.jpg"), "http://" + host + "/sphere/name%20with%20%23.jpg");

  struct Case {
    const char* Method;
    std::string Target;
    const char* Status;
    std::string Body;  // the whole body of a 200
    const char* Type = "";
  };
  const Case cases[] = {
      {"GET", "/Pannellum.html", "HTTP/1.1 200 OK", "<!DOCTYPE html><title>page</title>", "text/html"},
      {"GET", "/Pannellum.html?x=1#yaw=3", "HTTP/1.1 200 OK", "<!DOCTYPE html><title>page</title>", "text/html"},
      {"GET", "/sphere/tiles/1/f0_0.jpg", "HTTP/1.1 200 OK", std::string("\xFF\xD8\xFF\0tile", 8), "image/jpeg"},
      {"GET", server.Url("sphere/name with #.jpg").substr(7 + host.size()), "HTTP/1.1 200 OK", "odd name"},
      {"HEAD", "/Pannellum.html", "HTTP/1.1 200 OK", "", "text/html"},
      // Each as the browser must be told it, or it runs no script and shows no picture (nosniff).
      {"GET", "/sphere/viewer.js", "HTTP/1.1 200 OK", "viewer.js", "text/javascript; charset=utf-8\r\n"},
      {"GET", "/sphere/module.mjs", "HTTP/1.1 200 OK", "module.mjs", "text/javascript; charset=utf-8\r\n"},
      {"GET", "/sphere/info.json", "HTTP/1.1 200 OK", "info.json", "application/json\r\n"},
      {"GET", "/sphere/tile.webp", "HTTP/1.1 200 OK", "tile.webp", "image/webp\r\n"},
      {"GET", "/link-in.html", "HTTP/1.1 200 OK", "<!DOCTYPE html><title>page</title>"},
      // No folder is listed, with or without its slash.
      {"GET", "/", "HTTP/1.1 404 Not Found", ""},
      {"GET", "/sphere/", "HTTP/1.1 404 Not Found", ""},
      {"GET", "/sphere", "HTTP/1.1 404 Not Found", ""},
      // Nothing outside the folder, however the path gets there, and no hidden file of the run's.
      {"GET", "/../outside.txt", "HTTP/1.1 404 Not Found", ""},
      {"GET", "/sphere/%2e%2e/%2E%2E/outside.txt", "HTTP/1.1 404 Not Found", ""},
      {"GET", "/link-out.txt", "HTTP/1.1 404 Not Found", ""},
      {"GET", "/.pyratile-record", "HTTP/1.1 404 Not Found", ""},
      {"GET", "/Pannellum.html%00.jpg", "HTTP/1.1 404 Not Found", ""},
      {"GET", "/missing.jpg", "HTTP/1.1 404 Not Found", ""},
      {"GET", "/bad%zzescape", "HTTP/1.1 404 Not Found", ""},
      {"GET", "http://127.0.0.1/Pannellum.html", "HTTP/1.1 404 Not Found", ""},
      {"POST", "/Pannellum.html", "HTTP/1.1 405 Method Not Allowed", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Method) + " " + c.Target);
    const std::string answer = HttpExchange(server.Port(), HttpRequest(c.Method, c.Target, host));
    EXPECT_EQ(Status(answer), c.Status);
    if (std::string(c.Status).ends_with("200 OK")) {
      EXPECT_EQ(Body(answer), c.Body);
      EXPECT_NE(answer.find("Content-Length: " + std::to_string(c.Method == std::string("HEAD") ? 34 : c.Body.size())),
                std::string::npos);
      EXPECT_NE(answer.find(std::string("Content-Type: ") + c.Type), std::string::npos);
    } else {
      EXPECT_EQ(Body(answer).find("not to be served"), std::string::npos);
      EXPECT_EQ(Body(answer).find("secret"), std::string::npos);
    }
  }
}

TEST_F(FolderServerTest, AnswersOnlyToThisComputersOwnNames) {
  cli::FolderServer server(scratch / "out");
  const std::string port = ":" + std::to_string(server.Port());
  for (const std::string& host : {"127.0.0.1" + port, "localhost" + port})
    EXPECT_EQ(Status(HttpExchange(server.Port(), HttpRequest("GET", "/Pannellum.html", host))), "HTTP/1.1 200 OK")
        << host;
  // A page of another site whose name it points at this computer must not read the folder.
  for (const std::string& host : {"attacker.example" + port, std::string("127.0.0.1"), std::string()})
    EXPECT_EQ(Status(HttpExchange(server.Port(), HttpRequest("GET", "/Pannellum.html", host))),
              "HTTP/1.1 403 Forbidden")
        << host;
}

TEST_F(FolderServerTest, AnIdleConnectionHoldsUpNeitherTheOthersNorTheEnd) {
  const auto start = std::chrono::steady_clock::now();
  uint16_t port = 0;
  {
    cli::FolderServer server(scratch / "out");
    port = server.Port();
    // A browser opens connections ahead and may send nothing on them.
    const UniqueFd idle = ConnectLoopback(port);
    ASSERT_TRUE(idle.IsOpen());
    const std::string host = "127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(Status(HttpExchange(port, HttpRequest("GET", "/Pannellum.html", host))), "HTTP/1.1 200 OK");
    const UniqueFd stillIdle = ConnectLoopback(port);
    ASSERT_TRUE(stillIdle.IsOpen());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Gone with the object: nothing listens there any more.
  EXPECT_FALSE(ConnectLoopback(port).IsOpen());
}

// A flood of connections that send nothing holds a bounded number of threads: the ones past the bound
// are told at once to come back, and the server answers again once the flood lets go.
TEST_F(FolderServerTest, AFloodOfIdleConnectionsHoldsBoundedThreads) {
  const auto threads = [] { return std::distance(fs::directory_iterator("/proc/self/task"), {}); };
  cli::FolderServer server(scratch / "out");
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());
  const std::ptrdiff_t before = threads();
  std::vector<UniqueFd> flood;
  for (std::size_t i = 0; i < 3 * cli::FolderServer::kMostConnections; ++i) {
    flood.push_back(ConnectLoopback(server.Port()));
    ASSERT_TRUE(flood.back().IsOpen()) << i;
  }
  // Connections are taken in turn: this one's answer comes after every one of the flood was taken.
  EXPECT_EQ(Status(HttpExchange(server.Port(), HttpRequest("GET", "/Pannellum.html", host))),
            "HTTP/1.1 503 Service Unavailable");
  EXPECT_LE(threads() - before, static_cast<std::ptrdiff_t>(cli::FolderServer::kMostConnections));
  flood.clear();
  std::string status;
  for (int attempt = 0; attempt < 100 && status != "HTTP/1.1 200 OK"; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    status = Status(HttpExchange(server.Port(), HttpRequest("GET", "/Pannellum.html", host)));
  }
  EXPECT_EQ(status, "HTTP/1.1 200 OK");
}

TEST(FolderServer, RefusesWhatIsNoFolder) {
  testing::ScratchFolder scratch;
  WriteText(scratch / "file.txt", "x");
  for (const std::string& path : {scratch / "file.txt", scratch / "missing"})
    EXPECT_THROW(cli::FolderServer{path}, std::runtime_error) << path;
}

// pyratile-cli --serve: a sphere run says how to see its page, and --serve serves it until Ctrl-C.
TEST_F(FolderServerTest, TheCommandLineServesASpheresFolderUntilCtrlC) {
  testing::WriteKro(scratch / "pano.kro", 512, 256, 8, testing::TestPattern);
  const std::string folder = scratch / "pano/";
  const std::string stem = scratch / "run-";
  const testing::CliRun run = testing::FinishCli(
      testing::StartCli(
          PYRATILE_CLI,
          {scratch / "pano.kro", "-o", folder, "--viewer", "pannellum", "--projection", "equirectangular"}, stem),
      stem);
  ASSERT_EQ(run.Exit, 0) << run.Err;
  EXPECT_NE(run.Err.find("pyratile-cli --serve " + folder + " serves it"), std::string::npos) << run.Err;

  const std::string serving = scratch / "serve-";
  const pid_t server = testing::StartCli(PYRATILE_CLI, {"--serve", folder}, serving);
  ASSERT_TRUE(testing::WaitForText(serving + "stdout", "Pannellum.html\n")) << testing::ReadText(serving + "stderr");
  const std::string out = testing::ReadText(serving + "stdout");
  const std::size_t at = out.find("http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << out;
  const auto port = static_cast<uint16_t>(std::stoi(out.substr(at + 17)));
  const std::string host = "127.0.0.1:" + std::to_string(port);
  EXPECT_NE(out.find("\nhttp://" + host + "/Pannellum.html\n"), std::string::npos) << out;
  const std::string page = HttpExchange(port, HttpRequest("GET", "/Pannellum.html", host));
  EXPECT_EQ(Status(page), "HTTP/1.1 200 OK");
  EXPECT_EQ(Body(page), testing::ReadText(folder + "Pannellum.html"));
  ::kill(server, SIGINT);
  EXPECT_EQ(testing::FinishCli(server, serving).Exit, 0);
  EXPECT_FALSE(ConnectLoopback(port).IsOpen());

  // It tiles nothing: a source beside it is refused, and what is no folder is not served.
  EXPECT_EQ(
      testing::FinishCli(testing::StartCli(PYRATILE_CLI, {scratch / "pano.kro", "--serve", folder}, stem), stem).Exit,
      2);
  EXPECT_EQ(testing::FinishCli(testing::StartCli(PYRATILE_CLI, {"--serve", scratch / "pano.kro"}, stem), stem).Exit, 1);
}

}  // namespace
}  // namespace pyratile
