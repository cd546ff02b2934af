#include "cli/CliOptions.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

#include "source/VelmarManager.h"
#include "source/VelmarUtils.h"

namespace pyratile::cli {

std::optional<std::pair<int32_t, int32_t>> ParseRawSize(const std::string& text) {
  const auto cut = text.find_first_of("xX");
  if (cut == std::string::npos) return std::nullopt;
  const int32_t width = StrToIntOrZero(text.substr(0, cut));
  const int32_t height = StrToIntOrZero(text.substr(cut + 1));
  if (width < 1 || height < 1) return std::nullopt;
  return std::pair{width, height};
}

namespace {

template <typename Value>
using Choices = std::vector<std::pair<std::string, Value>>;

// One word of a fixed list, in any case. Help and refusals name the words, not the values behind them.
template <typename Value>
void AddChoice(CLI::App& app, const std::string& names, Value& target, const Choices<Value>& choices,
               const std::string& help) {
  std::string shown, listed;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    shown += (i == 0 ? "" : "|") + choices[i].first;
    listed += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i].first;
  }
  // The value of a word, or none.
  const auto find = [choices](std::string word) -> std::optional<Value> {
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const auto& [choice, value] : choices)
      if (choice == word) return value;
    return std::nullopt;
  };
  app.add_option_function<std::string>(
         names, [&target, find](const std::string& word) { target = *find(word); }, help)
      ->check(CLI::Validator(
          [find, listed](std::string& word) {
            return find(word) ? std::string() : "expected " + listed + ", got " + word;
          },
          ""))
      ->option_text(shown);
}

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, char** argv) {
  CliOptions options;
  CLI::App app{"Cuts one huge image into a JPEG tile pyramid with the files a web viewer needs.", "pyratile-cli"};
  app.set_version_flag("--version", "pyratile-cli " PYRATILE_VERSION);

  app.add_option("SOURCE", options.Source, "Source image: " + SourceExtensionsText())
      ->required();
  app.add_option("-o,--output", options.Output, "Output folder (default: the source's folder)");
  app.add_option("-t,--tile-size", options.TileSize,
                 "Tile size of PanoJS and None: 128, 256, 512 or 1024; anything else becomes 256")
      ->capture_default_str();
  app.add_option("-q,--quality", options.Quality, "JPEG quality")->check(CLI::Range(5, 100))->capture_default_str();
  AddChoice<int>(app, "-f,--filter", options.FilterIndex,
                 {{"nearest", 0}, {"bilinear", 1}, {"bicubic", 2}, {"lanczos", 3}},
                 "Resizing filter of the smaller levels (default: nearest)");
  AddChoice<Viewer>(app, "--viewer", options.ViewerChoice,
                    {{"panojs", Viewer::PanoJS}, {"zoomify", Viewer::Zoomify}, {"deepzoom", Viewer::DeepZoom},
                     {"none", Viewer::None}},
                    "Viewer: panojs, zoomify or deepzoom; none writes the full-resolution tiles only (default: panojs)");
  std::string rawSize;
  app.add_option("--raw-size", rawSize, "Width and height of a headerless .raw source, e.g. 5000x2000")
      ->check([](const std::string& text) {
        return ParseRawSize(text) ? std::string() : "expected WIDTHxHEIGHT, e.g. 5000x2000, got " + text;
      });
  app.add_option("--raw-bits", options.RawBits, "Bits per channel of a .raw source")
      ->check(CLI::IsMember({8, 16}))
      ->capture_default_str();
  app.add_flag("--keep-colours", options.KeepColours,
               "Publish the samples as they are: no conversion of an embedded colour profile to sRGB");
  app.add_option("-j,--threads", options.Threads,
                 "Worker threads for the tiles, up to 1024; 1 works on the calling thread alone (default: one per core)")
      ->check(CLI::Range(0u, 1024u));

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return {std::nullopt, code == 0 ? kExitCompleted : kExitUsage};
  }
  if (!rawSize.empty()) options.RawSize = ParseRawSize(rawSize);
  return {options, kExitCompleted};
}

}  // namespace pyratile::cli
