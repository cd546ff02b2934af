/*
 * Turns the command line into a CliOptions, or into printed help or a refusal with an exit status,
 * and turns option values back into the words that name them. Small parsers at the top check the
 * text of single values; some run twice, once as an option's check during the parse and again to
 * convert the text afterwards. The word tables serve both directions, so a word accepted on the
 * command line is also the one printed for its value. ParseCommandLine binds options to fields,
 * lets CLI11 parse, then tests the rules that span several options, since these may come in any
 * order.
 */
#include "cli/CliOptions.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "cli/Shard.h"
#include "cli/TerminalText.h"
#include "source/VelmarManager.h"
#include "source/VelmarUtils.h"
#include "viewers/ScriptText.h"

namespace pyratile::cli {

// Splits at the first x of either case: "5000x2000" is cut at index 4 and gives 5000 and 2000. A
// side below 1 refuses the whole text, so a caller that gets a pair can count on two positive
// numbers.
std::optional<std::pair<int32_t, int32_t>> ParseRawSize(const std::string& text) {
  const auto cut = text.find_first_of("xX");
  if (cut == std::string::npos) return std::nullopt;
  const int32_t width = StrToIntOrZero(text.substr(0, cut));
  const int32_t height = StrToIntOrZero(text.substr(cut + 1));
  if (width < 1 || height < 1) return std::nullopt;
  return std::pair{width, height};
}

// Tries the names first, then hex digits, with or without the leading #. Case does not matter in
// either form, as the word is lowered before both.
std::optional<Background> ParseColour(const std::string& text) {
  std::string word = text;
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  // Both spellings of grey are listed. Green is 0, 128, 0, the value CSS gives that name, not the
  // full 0, 255, 0.
  static const std::pair<const char*, Background> kNames[] = {
      {"white", {255, 255, 255}},  {"black", {0, 0, 0}},    {"grey", {128, 128, 128}},  {"gray", {128, 128, 128}},
      {"silver", {192, 192, 192}}, {"red", {255, 0, 0}},    {"green", {0, 128, 0}},     {"blue", {0, 0, 255}},
      {"yellow", {255, 255, 0}},   {"cyan", {0, 255, 255}}, {"magenta", {255, 0, 255}},
  };
  for (const auto& [name, colour] : kNames)
    if (word == name) return colour;
  // One # is dropped, so "##fff" keeps four characters and fails the length test below. Names were
  // compared before this, so "#red" is not taken for red: r is no hex digit.
  if (word.starts_with('#')) word.erase(0, 1);
  // The digits are proven here so that std::stoi below cannot throw. The unsigned char parameter
  // matters: std::isxdigit is undefined for the negative values a plain char may hold.
  if ((word.size() != 3 && word.size() != 6) ||
      !std::all_of(word.begin(), word.end(), [](unsigned char c) { return std::isxdigit(c); }))
    return std::nullopt;
  // Short form, each digit doubled as in CSS: "1af" becomes "11aaff", which is 17, 170, 255. The
  // list is built from the old characters before the assignment replaces them.
  if (word.size() == 3) word = {word[0], word[0], word[1], word[1], word[2], word[2]};
  // Component i is the two digits from position 2i, so the word must have six by now. Two hex
  // digits are at most 255 and fit the uint8_t.
  const auto component = [&](int i) { return static_cast<uint8_t>(std::stoi(word.substr(i * 2, 2), nullptr, 16)); };
  return Background{component(0), component(1), component(2)};
}

// Cuts at the first =, so a value may hold more of them: "a=b=c" gives "a" and "b=c". An empty
// label is refused, an empty value is not: "Date=" gives "Date" and "".
std::optional<std::pair<std::string, std::string>> ParseMetadata(const std::string& text) {
  const auto cut = text.find('=');
  if (cut == 0 || cut == std::string::npos) return std::nullopt;
  return std::pair{text.substr(0, cut), text.substr(cut + 1)};
}

// Gives the address as it is to be written into a manifest, or none when it may not stand there.
// For Presentation 2 a web address passes unchanged; for 3 it must also begin with one of the
// listed prefixes.
std::optional<std::string> IiifRights(const std::string& url, bool presentation3) {
  if (!IsWebAddress(url)) return std::nullopt;
  if (!presentation3) return url;
  // The licence URIs are identifiers spelled with http, while people copy the https address from a
  // browser. Erasing the character at index 4, the s, turns one into the other before the prefixes
  // are compared.
  std::string canonical = url;
  if (canonical.starts_with("https://")) canonical.erase(4, 1);
  // Something must follow the prefix, so the bare address of a licence folder, which names no
  // licence, is refused.
  for (const char* prefix : {"http://creativecommons.org/licenses/", "http://creativecommons.org/publicdomain/",
                             "http://rightsstatements.org/vocab/"})
    if (canonical.starts_with(prefix) && canonical.size() > std::string_view(prefix).size()) return canonical;
  return std::nullopt;
}

namespace {

// A raw string, so its line breaks and indentation are part of the text. Nothing ties it to the
// tables or defaults in code: a new viewer, changed default or changed output path has to be
// written here by hand too.
constexpr const char* kHelpFooter =
    R"(What each viewer writes into the output folder (STEM: the source's file name less its
extension):
  panojs    img/STEM_LLLLL_CCCCC_RRRRR.jpg for every level (00000 the full resolution),
            PanoJS.html and js/
  zoomify   img/ImageProperties.xml (and its twin .js), img/TileGroupN/L-C-R.jpg (level 0 the
            smallest), OpenZoom.html and js/
  deepzoom  ClientBin/GeneratedImages/dzc_output.xml, dzc_output_images/img.xml (and their twin .js),
            dzc_output_images/img_files/L/C_R.jpg (level 0 is 1 x 1), DeepZoom.html and js/
  iiif      STEM/info.json (and its twin .js), STEM/{region}/{size}/0/default.jpg for every tile and
  iiif2     every size info.json lists, IIIF.html and js/ (iiif: Image API and Presentation API 3.0,
            iiif2: 2.1); with --iiif-base or --iiif-id, STEM/manifest.json too, and with several sources
            collection.json beside their folders
  ptiff     STEM.tif, one tiled JPEG TIFF holding every level (the full resolution first), for an
            image server such as IIPImage or Cantaloupe; no page
  xyz       tiles/Z/Y/X.jpg, web maps' layout (zoom 0 one 256-pixel tile, edge tiles cut to the
            picture), Leaflet.html and js/
  none      img/STEM_00000_CCCCC_RRRRR.jpg, the full resolution only
  pannellum  STEM/L/FR_C.jpg (L 1 the smallest level, F the face: f r b l u d), STEM/fallback/F.jpg,
            config.json, Pannellum.html and js/
  marzipano STEM/tiles/Z/F/R/C.jpg (Z 1 the smallest), STEM/preview.jpg, Marzipano.html and js/
  photosphere STEM/tiles/L/FR_C.jpg (L 0 the smallest), PhotoSphere.html and js/
  The spherical viewers take an equirectangular source: one whose photo-sphere XMP says so, or any
  with --projection equirectangular (and --hfov, --vfov, --pitch for a part of a sphere).
With --format webp, the tiles and pictures end in .webp instead of .jpg (Zoomify's stay JPEG); IIIF
writes both, the JPEG every IIIF client can ask for and the WebP offered beside it.
With several sources, each goes into a folder of its own under the output folder (or beside the
source), named after the source's file name without extension.
An output folder that holds another source's pyramid is left whole: the run goes into a folder
named after the source inside it, unless --overwrite-other.
The defaults are for the web: quality 90, Lanczos, the levels halved from the pixels; the window
starts from quality 100, nearest and the levels from the tiles (-q 100 -f nearest --levels tiles).
With --zip, all of it goes into one archive, named after the source's file name without extension
and ".zip", in the output folder.
With --sources-from, --shard or --skip-done, each source that completes leaves a completion record,
.pyratile-done.json, in its output folder; --skip-done passes over a source whose record matches.

Exit status:
  0    every source completed
  1    a source refused, a run failed, a source that could not be read whole, or
       viewer files that could not be written
  2    bad usage
  130  stopped with Ctrl-C, 143 with SIGTERM, 129 with SIGHUP (a second signal quits at once))";

// A list of pairs rather than a map, because its order is the order in which help and refusals
// name the words.
template <typename Value>
using Choices = std::vector<std::pair<std::string, Value>>;

// The words are kept in lower case, since AddChoice lowers what was typed before comparing. Plain
// "iiif" means version 3; the older one has to be asked for as "iiif2".
const Choices<Viewer> kViewers = {{"panojs", Viewer::PanoJS},
                                  {"zoomify", Viewer::Zoomify},
                                  {"deepzoom", Viewer::DeepZoom},
                                  {"iiif", Viewer::Iiif3},
                                  {"iiif2", Viewer::Iiif2},
                                  {"ptiff", Viewer::Ptiff},
                                  {"xyz", Viewer::Xyz},
                                  {"pannellum", Viewer::Pannellum},
                                  {"marzipano", Viewer::Marzipano},
                                  {"photosphere", Viewer::PhotoSphere},
                                  {"none", Viewer::None}};
const Choices<ProjectionChoice> kProjections = {{"equirectangular", ProjectionChoice::Equirectangular},
                                                {"flat", ProjectionChoice::Flat}};
// The values are filter indices, in the same order as the benchmarks' name arrays, whose positions
// go to FilterFromIndex. Reordering the words is harmless as long as each keeps its number.
const Choices<int> kFilters = {{"nearest", 0}, {"bilinear", 1}, {"bicubic", 2}, {"lanczos", 3}};
// The value is what LevelsFromPixels is set to, so "pixels" has to stay the true one.
const Choices<bool> kLevelSources = {{"tiles", false}, {"pixels", true}};
const Choices<TileFormat> kFormats = {{"jpeg", TileFormat::Jpeg}, {"webp", TileFormat::Webp}};
const Choices<Chroma> kChromas = {{"420", Chroma::Subsampled420}, {"444", Chroma::Full444}};

// The table read backwards: the first word with this value, or "" when there is none. The pointer
// reaches into the table's own string, so it must be given a table that outlives the result, as
// the constants above do, not a temporary.
template <typename Value>
const char* WordOf(const Choices<Value>& choices, Value value) {
  for (const auto& [word, choice] : choices)
    if (choice == value) return word.c_str();
  return "";
}

// One word of a fixed list, in any case. Help and refusals name the words, not the values behind them.
template <typename Value>
void AddChoice(CLI::App& app, const std::string& names, Value& target, const Choices<Value>& choices,
               const std::string& help) {
  // Two spellings of the same list: for kFilters, shown is "nearest|bilinear|bicubic|lanczos" for
  // the help, and listed is "nearest, bilinear, bicubic or lanczos" for the refusal.
  std::string shown, listed;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    shown += (i == 0 ? "" : "|") + choices[i].first;
    listed += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i].first;
  }
  // The value of a word, or none.
  const auto find = [choices](std::string word) -> std::optional<Value> {
    // Lowers its own copy of the word, so a refusal can still quote the argument as it was typed.
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const auto& [choice, value] : choices)
      if (choice == word) return value;
    return std::nullopt;
  };
  // The callbacks run during app.parse, after this function has returned: find therefore carries a
  // copy of the choices, while target is held by reference and must live until the parse is over.
  // CLI11 runs the check before the callback, which is why *find(word) needs no test of its own.
  app.add_option_function<std::string>(
         names, [&target, find](const std::string& word) { target = *find(word); }, help)
      ->check(CLI::Validator(
          [find, listed](std::string& word) {
            // To CLI11 an empty string means accepted; other text is the reason for the refusal.
            return find(word) ? std::string() : "expected " + listed + ", got " + word;
          },
          ""))
      ->option_text(shown);
}

}  // namespace

const char* ViewerWord(Viewer viewer) { return WordOf(kViewers, viewer); }

// The layout whose properties apply to a viewer; ParseCommandLine asks it whether --overlap is
// allowed. There is no default case, so a compiler that checks switches over enums can point out a
// viewer added without one.
const LayoutKind& LayoutOf(Viewer viewer) {
  switch (viewer) {
    case Viewer::Zoomify:
      return FindLayout("zoomify");
    case Viewer::DeepZoom:
      return FindLayout("deepzoom");
    // Both IIIF versions share a layout; what differs between them here is the rights address.
    case Viewer::Iiif3:
    case Viewer::Iiif2:
      return FindLayout("iiif");
    case Viewer::Ptiff:
      return FindLayout("ptiff");
    case Viewer::Xyz:
      return FindLayout("xyz");
    case Viewer::Pannellum:
      return FindLayout("pannellum");
    case Viewer::Marzipano:
      return FindLayout("marzipano");
    case Viewer::PhotoSphere:
      return FindLayout("photosphere");
    // None has no layout of its own: its full-resolution tiles carry the same kind of names as
    // those of PanoJS, as the help text shows.
    case Viewer::PanoJS:
    case Viewer::None:
      break;
  }
  return FindLayout("panojs");
}

// An index outside 0 to 3 gives "", not an error.
const char* FilterWord(int filterIndex) { return WordOf(kFilters, filterIndex); }

const char* FormatWord(TileFormat format) { return WordOf(kFormats, format); }

const char* ChromaWord(Chroma chroma) { return WordOf(kChromas, chroma); }

// Returns the options with kExitCompleted, or no options and the status to exit with when help,
// the version or an error has been printed. The caller has to look for options before going on: a
// status of kExitCompleted alone can also mean that help was asked for.
ParsedCommandLine ParseCommandLine(int argc, char** argv) {
  CliOptions options;
  CLI::App app{"Cuts one huge image into a JPEG or WebP tile pyramid with the files a web viewer needs.",
               "pyratile-cli"};
  // CLI11 reports --version, like --help, by throwing from the parse, so both end in the handler
  // below. The two literals are joined by the compiler, so PYRATILE_VERSION must itself be a
  // string literal.
  app.set_version_flag("--version", "pyratile-cli " PYRATILE_VERSION);

  // Not marked as required, because --sources-from or --serve can take its place; that is tested
  // after the parse.
  app.add_option("SOURCE", options.Sources,
                 "Source images: " + SourceExtensionsText() +
                     "; several are tiled one after the other, each into "
                     "its own folder named after it");
  app.add_option("-o,--output", options.Output, "Output folder (default: the source's folder)");
  // No check here, so any whole number gets through. Whether the option was given at all is
  // recorded at the end, since a typed value equal to the default looks the same in the field.
  app.add_option("-t,--tile-size", options.TileSize,
                 "Tile size of PanoJS, IIIF and None: 128, 256, 512 or 1024; anything else becomes 256 (Zoomify and "
                 "Deep Zoom always use 256)")
      ->capture_default_str();
  // Both bounds are allowed: 5 passes, 4 does not. The default shown in the help is the value the
  // field holds at this moment, so it follows a change in CliOptions.
  app.add_option("-q,--quality", options.Quality, "Quality of the JPEG or WebP tiles")
      ->check(CLI::Range(5, 100))
      ->capture_default_str();
  // AddChoice does not show the field's value as the default, so the "(default: ...)" in these
  // help texts is plain wording that must be changed along with the field.
  AddChoice<TileFormat>(app, "--format", options.Format, kFormats,
                        "Tile format: jpeg, which every viewer shows, or webp, about a third smaller at the same look "
                        "and shown by every current browser; Zoomify tiles are always JPEG (default: jpeg)");
  AddChoice<Chroma>(app, "--chroma", options.JpegChroma, kChromas,
                    "Colour detail of JPEG tiles: 420 keeps one colour per 2 x 2 pixels, 444 one per pixel, for "
                    "maps, line art and coloured text, in larger files (default: 420)");
  AddChoice<int>(app, "-f,--filter", options.FilterIndex, kFilters,
                 "Resizing filter of the smaller levels (default: lanczos)");
  AddChoice<bool>(app, "--levels", options.LevelsFromPixels, kLevelSources,
                  "How the smaller levels are made: tiles halves the full resolution's JPEG tiles as they are "
                  "encoded, pixels halves the exact pixels as they stream in, with no tile read back and no seam "
                  "between blocks (default: pixels)");
  app.add_option("--overlap", options.Overlap,
                 "Deep Zoom only: pixels of its neighbours every tile carries on each side that has one, as the "
                 "format defines it; needs the levels made from the pixels, the default")
      ->check(CLI::Range(0, 4))
      ->capture_default_str();
  AddChoice<Viewer>(app, "--viewer", options.ViewerChoice, kViewers,
                    "Viewer: panojs, zoomify, deepzoom, iiif (IIIF Image API 3.0), iiif2 (2.1) or ptiff (one pyramidal "
                    "TIFF for an image server), xyz (web-map tiles); pannellum, marzipano or photosphere publish a "
                    "sphere on a cube; none writes the full-resolution tiles only (default: panojs)");
  AddChoice<ProjectionChoice>(app, "--projection", options.Projection.Choice, kProjections,
                              "How the picture maps the view: equirectangular, a sphere (or a part of one) for the "
                              "spherical viewers, or flat; default: as the source's photo-sphere XMP says, else flat");
  app.add_option("--hfov", options.Projection.HorizontalFov,
                 "Degrees of yaw an equirectangular picture spans (default: 360, or from --vfov)")
      ->check(CLI::Range(0.0, 360.0));
  app.add_option("--vfov", options.Projection.VerticalFov,
                 "Degrees of pitch an equirectangular picture spans (default: from --hfov and its size)")
      ->check(CLI::Range(0.0, 180.0));
  app.add_option("--pitch", options.Projection.Pitch,
                 "Degrees above the horizon of an equirectangular picture's middle row (default: 0)")
      ->check(CLI::Range(-90.0, 90.0));
  // Has no check of its own: the address is tested last of all, after the rules on when the option
  // may be given.
  app.add_option("--iiif-id", options.IiifId,
                 "Base id of the IIIF image (iiif and iiif2 only): the absolute http(s) URL it is published at "
                 "(default: relative, for the page beside it)");
  app.add_option("--iiif-base", options.IiifBase,
                 "The http(s) URL the output folder is published at: each IIIF image's id is it plus the image's "
                 "folder, so that clients anywhere find the tiles")
      ->check([](const std::string& text) {
        return IsWebAddress(text) ? std::string() : "expected an absolute http:// or https:// URL, got " + text;
      })
      ->type_name("URL");
  // Kept as text and converted after the parse. Like the other local strings and the metadata
  // list, it is bound by reference and so must be declared outside the try block and before the
  // parse.
  std::string rawSize;
  app.add_option("--raw-size", rawSize, "Width and height of a headerless .raw source, e.g. 5000x2000")
      ->check([](const std::string& text) {
        return ParseRawSize(text) ? std::string() : "expected WIDTHxHEIGHT, e.g. 5000x2000, got " + text;
      });
  app.add_option("--raw-bits", options.RawBits, "Bits per channel of a .raw source")
      ->check(CLI::IsMember({8, 16}))
      ->capture_default_str();
  app.add_flag("--overwrite-other", options.OverwriteOther,
               "Write into the output folder even when it holds the pyramid of another source, whose tiles and "
               "page this run's replace in part (default: write into a folder named after the source inside it)");
  app.add_flag("--keep-colours", options.KeepColours,
               "Publish the samples as they are: no conversion of an embedded colour profile to sRGB");
  app.add_flag("--keep-orientation", options.KeepOrientation,
               "Publish the pixels as stored: no turning upright by the TIFF or EXIF orientation");
  std::string background;
  app.add_option("--background", background,
                 "Colour that transparent parts of the picture are laid over: hex (#rrggbb or #rgb) or a name "
                 "(white, black, grey, silver, red, green, blue, yellow, cyan, magenta); default white")
      ->check([](const std::string& text) {
        return ParseColour(text) ? std::string() : "expected #rrggbb, #rgb or a colour name, got " + text;
      });
  app.add_option(
         "-j,--threads", options.Threads,
         "Worker threads for the tiles, up to 1024; 1 works on the calling thread alone (default: one per core)")
      ->check(CLI::Range(0u, 1024u));
  app.add_option("--title", options.Title,
                 "Name of the picture: the pages' tab title and caption (default: the source's file name "
                 "without extension)");
  app.add_option("--credit", options.Credit,
                 "Credit or rights line shown on the pages, e.g. \"Photo: Ann Lee, CC BY 4.0\"; each web address in "
                 "it becomes a link");
  // Has no check, because which addresses are allowed depends on --viewer, which may come later on
  // the line.
  std::string rights;
  app.add_option("--rights", rights,
                 "IIIF: licence of the pictures as a URL, each manifest's \"rights\" (iiif: a Creative Commons or "
                 "RightsStatements.org URI) or \"license\" (iiif2)")
      ->type_name("URL");
  app.add_option("--summary", options.IiifManifest.Summary, "IIIF: a sentence or two on the picture, in each manifest");
  std::vector<std::string> metadata;
  // A list option would otherwise go on taking the arguments after it. With extra arguments off,
  // "--metadata Date=1888 photo.tif" leaves photo.tif to be a source.
  app.add_option("--metadata", metadata,
                 "IIIF: a \"Label=Value\" pair shown with each manifest, e.g. \"Date=1888\"; give it again for more")
      ->type_name("LABEL=VALUE")
      ->allow_extra_args(false)
      ->check([](const std::string& text) {
        return ParseMetadata(text) ? std::string() : "expected LABEL=VALUE, e.g. Date=1888, got " + text;
      });
  app.add_option("--collection-label", options.CollectionLabel,
                 "IIIF: label of collection.json, which lists the manifests of several sources (default: the name of "
                 "the folder it lies in)");
  app.add_flag("--zip", options.Zip,
               "Write the whole output (tiles, descriptors, page, scripts) as one archive SOURCE-NAME.zip in the "
               "output folder instead of loose files");

  app.add_option("--sources-from", options.SourcesFrom,
                 "Also tile the sources listed in FILE, one path a line, optionally followed by a tab and the "
                 "picture's title (- reads standard input; blank lines and lines starting with # are skipped); each "
                 "goes into its own folder, however many there are")
      ->option_text("FILE");
  app.add_option("--shard", options.Shard,
                 "Tile only every N-th source, starting from the K-th (from 0): N tasks given 0/N to N-1/N share "
                 "the sources without overlap or gap")
      ->option_text("K/N")
      ->check([](const std::string& text) {
        return ParseShard(text) ? std::string() : "expected K/N with 0 <= K < N, e.g. 0/4, got " + text;
      });
  app.add_flag("--skip-done", options.SkipDone,
               "Pass over a source whose output folder holds the completion record of the same source file (path, "
               "size, modification time) tiled with the same options; tile the others");
  app.add_flag("--quiet", options.Quiet, "Print nothing but errors (with --json: the JSON objects and errors)");
  app.add_flag("--json", options.Json,
               "Print one JSON object per source on standard output as it ends, and nothing else there");

  app.add_option("--serve", options.Serve,
                 "Serve a folder already written on 127.0.0.1, at a free port, until Ctrl-C, and print its pages' "
                 "addresses: browsers show the sphere pages only over HTTP, not from the disk. Tiles nothing");

  app.footer(kHelpFooter);

  // The rules below throw CLI11's own error types, so a broken rule is printed and ends just as a
  // mistyped option does. Their order decides which complaint is shown when several apply, as the
  // first one thrown ends the checks.
  try {
    app.parse(argc, argv);
    if (!options.Serve.empty() && (!options.Sources.empty() || !options.SourcesFrom.empty()))
      throw CLI::ValidationError("--serve", "serves a folder already written: give it without a source");
    if (options.Sources.empty() && options.SourcesFrom.empty() && options.Serve.empty())
      throw CLI::RequiredError("SOURCE or --sources-from");
    // A list counts as several even if it turns out to hold a single line, because it has not been
    // read yet.
    const bool several = options.Sources.size() > 1 || !options.SourcesFrom.empty();
    if (several && !options.Title.empty())
      throw CLI::ValidationError("--title",
                                 "names one picture: give it with a single source; with several, give "
                                 "each its title in a --sources-from line (path, a tab, the title), and "
                                 "the collection's with --collection-label");
    if (several && !options.IiifId.empty())
      throw CLI::ValidationError("--iiif-id", "is the URL of one image: give it with a single source, or --iiif-base");
    if (!options.IiifId.empty() && !options.IiifBase.empty())
      throw CLI::ValidationError("--iiif-base", "and --iiif-id both give the id: choose one");
    const bool iiif = options.ViewerChoice == Viewer::Iiif3 || options.ViewerChoice == Viewer::Iiif2;
    if (!options.IiifId.empty() && !iiif)
      throw CLI::ValidationError("--iiif-id", "is the URL of a IIIF image: give it with --viewer iiif or iiif2");
    if (!options.IiifBase.empty() && !iiif)
      throw CLI::ValidationError("--iiif-base", "is the URL of IIIF images: give it with --viewer iiif or iiif2");
    // Asks the layout rather than comparing viewers. "--overlap 0" passes with any viewer, since
    // it asks for nothing.
    if (options.Overlap > 0 && !LayoutOf(options.ViewerChoice).TakesOverlap)
      throw CLI::ValidationError("--overlap", "is a Deep Zoom option: give it with --viewer deepzoom");
    // Refuses only a --levels tiles that was actually typed, which is what count tells, so the
    // message never speaks of an option the user did not give.
    if (options.Overlap > 0 && app.count("--levels") > 0 && !options.LevelsFromPixels)
      throw CLI::ValidationError("--overlap",
                                 "needs the levels made from the pixels: overlapping tiles are cut from "
                                 "exact pixels, which the tiles of the level above no longer hold; "
                                 "leave out --levels tiles");
    // Goes by whether the option was given, not by its value, so even an empty --summary is
    // refused with another viewer. The rights step below relies on this loop: past it, a viewer
    // that is not Iiif3 must be Iiif2.
    for (const char* name : {"--rights", "--summary", "--metadata", "--collection-label"})
      if (app.count(name) > 0 && !iiif)
        throw CLI::ValidationError(name, "is said in IIIF manifests: give it with --viewer iiif or iiif2");
    if (app.count("--collection-label") > 0 && !several)
      throw CLI::ValidationError("--collection-label",
                                 "labels the collection of several sources: give it with more "
                                 "than one, or --sources-from");
    if (!rights.empty()) {
      const bool v3 = options.ViewerChoice == Viewer::Iiif3;
      // The returned form is what gets stored, so under iiif an https licence address reaches the
      // manifest with http.
      const auto written = IiifRights(rights, v3);
      if (!written)
        throw CLI::ValidationError("--rights", v3 ? "expected a Creative Commons (https://creativecommons.org/licenses/"
                                                    "...) or RightsStatements.org URI, as IIIF 3.0 requires, got " +
                                                        rights
                                                  : "expected an absolute http:// or https:// URL, got " + rights);
      options.IiifManifest.Rights = *written;
    }
    // Each pair passed the same parser as the option's check, so the result always holds a value.
    // The order of the command line is kept, and a repeated label stays as a second entry.
    for (const std::string& pair : metadata) options.IiifManifest.Metadata.push_back(*ParseMetadata(pair));
    // Looks at the option alone, before a source is opened: the angles need --projection
    // equirectangular even for a picture whose own XMP declares it a sphere.
    for (const char* angle : {"--hfov", "--vfov", "--pitch"})
      if (app.count(angle) > 0 && options.Projection.Choice != ProjectionChoice::Equirectangular)
        throw CLI::ValidationError(angle, "places a part of a sphere: give it with --projection equirectangular");
    if (!options.IiifId.empty() && !IsWebAddress(options.IiifId))
      throw CLI::ValidationError("--iiif-id", "expected an absolute http:// or https:// URL, got " + options.IiifId);
  } catch (const CLI::ParseError& error) {
    // The help and the errors, which may quote an argument, reach the terminal escaped; the error itself
    // is one line, whatever the argument holds.
    std::ostringstream out, err;
    // Writes into the two streams instead of the terminal, so that the text can be escaped first.
    // The code is 0 for help and version, and CLI11's own number, such as 105 for a failed check,
    // for errors.
    const int code = app.exit(error, out, err);
    std::string failure = err.str();
    const std::string what = error.what();
    // Finds the message inside what CLI11 printed and replaces just that part, leaving the lines
    // around it with their breaks. The empty test is needed because find("") succeeds at 0 and
    // would put text in front.
    if (const auto at = failure.find(what); !what.empty() && at != std::string::npos)
      failure.replace(at, what.size(), TerminalLine(what));
    std::fputs(TerminalText(out.str()).c_str(), stdout);
    std::fputs(TerminalText(failure).c_str(), stderr);
    // The many codes of CLI11 are reduced to one usage status, which is what the help text
    // promises to scripts.
    return {std::nullopt, code == 0 ? kExitCompleted : kExitUsage};
  }
  options.TileSizeGiven = app.count("--tile-size") > 0;
  // Converted only when given, so without the option the field keeps what CliOptions starts with.
  if (!rawSize.empty()) options.RawSize = ParseRawSize(rawSize);
  while (!options.IiifBase.empty() && options.IiifBase.back() == '/') options.IiifBase.pop_back();
  // The option's check already accepted this text with the same parser, so there is a colour to
  // take.
  if (!background.empty()) options.Backdrop = *ParseColour(background);
  return {options, kExitCompleted};
}

}  // namespace pyratile::cli
