#pragma once
// The command line of pyratile-cli.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imaging/ColourStage.h"
#include "imaging/TileCodec.h"
#include "sphere/Projection.h"
#include "viewers/IiifManifest.h"
#include "viewers/Layouts.h"

namespace pyratile::cli {

enum class Viewer { PanoJS, Zoomify, DeepZoom, Iiif3, Iiif2, Ptiff, Xyz, Pannellum, Marzipano, PhotoSphere, None };

struct CliOptions {
  std::vector<std::string> Sources;  // tiled one after the other
  std::string Output;                // empty: the source's folder
  int TileSize = 256;
  bool TileSizeGiven = false;
  // Defaults for the web: the window keeps its own initial state (quality 100, nearest, levels from the
  // tiles); a published pyramid is better served by 90 (far fewer bytes, no visible loss), Lanczos and
  // levels halved from the exact pixels.
  int Quality = 90;
  TileFormat Format = TileFormat::Jpeg;
  Chroma JpegChroma = Chroma::Subsampled420;
  int FilterIndex = 3;  // lanczos
  Viewer ViewerChoice = Viewer::PanoJS;
  std::optional<std::pair<int32_t, int32_t>> RawSize;
  int RawBits = 8;
  unsigned Threads = 0;
  std::string Title;     // empty: the source's file name without extension
  std::string IiifId;    // one source's IIIF id; empty: from IiifBase or relative to the output folder
  std::string IiifBase;  // the absolute http(s) URL the output folder is published at, without a final '/'
  std::string Credit;    // who the picture is credited to; empty: no credit
  // IIIF: what each manifest says beside the picture's name and credit, and the label of the collection
  // of several sources (empty: the name of the folder it lies in).
  IiifDescription IiifManifest;
  std::string CollectionLabel;
  bool Zip = false;  // the whole output as one archive <stem>.zip in the output folder
  bool KeepColours = false;
  // Batches: the sources listed in a file ("-": standard input) after those given as arguments, the
  // part of them this task takes, and sources whose completion record matches passed over.
  std::string SourcesFrom;
  std::string Shard;  // "K/N"; empty: every source
  bool SkipDone = false;
  bool Quiet = false;            // errors only
  bool Json = false;             // one JSON object per source on standard output, nothing else there
  bool OverwriteOther = false;   // write into a folder that holds another source's pyramid
  bool KeepOrientation = false;  // publish the pixels as stored, not turned upright
  Background Backdrop;           // what transparent pixels are laid over
  bool LevelsFromPixels = true;  // --levels pixels; an overlap needs it
  int Overlap = 0;               // Deep Zoom only
  ProjectionRequest Projection;  // the spherical viewers: whether and where the picture lies on a sphere
  std::string Serve;             // a folder to serve on 127.0.0.1 instead of tiling anything
};

// The words of --viewer, --format, --chroma and --filter.
const char* ViewerWord(Viewer viewer);
const char* FormatWord(TileFormat format);
const char* ChromaWord(Chroma chroma);
// The layout a viewer's runs write: None is PanoJS's full resolution alone, iiif2 the IIIF layout in 2.1.
const LayoutKind& LayoutOf(Viewer viewer);
const char* FilterWord(int filterIndex);

// Exit statuses of the program.
inline constexpr int kExitCompleted = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

struct ParsedCommandLine {
  std::optional<CliOptions> Options;  // empty: the program ends with ExitCode
  int ExitCode = kExitCompleted;
};

// Parses argv; help and version are printed here, usage errors reported on standard error.
ParsedCommandLine ParseCommandLine(int argc, char** argv);

// "#ff8000", "ff8000", "#f80" or a colour name ("white", "black", "grey", ...) in any case; empty otherwise.
std::optional<Background> ParseColour(const std::string& text);

// "Label=Value" -> (Label, Value), split at the first "="; empty without a label.
std::optional<std::pair<std::string, std::string>> ParseMetadata(const std::string& text);

// The --rights URL as a manifest of that version carries it, or empty where it takes none: 3.0 takes
// Creative Commons and RightsStatements.org URIs alone, in their canonical http form; 2.1 any web address.
std::optional<std::string> IiifRights(const std::string& url, bool presentation3);

// "5000x2000" -> (5000, 2000); empty unless both are whole numbers of at least 1.
std::optional<std::pair<int32_t, int32_t>> ParseRawSize(const std::string& text);

}  // namespace pyratile::cli
