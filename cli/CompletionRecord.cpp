#include "cli/CompletionRecord.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "files/AtomicFile.h"
#include "files/TextFile.h"
#include "source/VelmarUtils.h"

namespace pyratile::cli {

namespace {

// Raised when the record's members or their meaning change, so that older records no longer match.
// 2: the levels' source and the overlap always named, the background and orientation added.
constexpr int64_t kRecordFormat = 2;

// A record is one line of some hundred bytes and a path: anything much larger is no record of ours.
constexpr std::size_t kLargestRecord = 64 * 1024;

std::string ColourWord(const Background& colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.Red, colour.Green, colour.Blue);
  return text;
}

}  // namespace

std::optional<JsonObject> RecordIdentity(const std::string& sourcePath, const CliOptions& options) {
  struct stat status {};
  if (::stat(sourcePath.c_str(), &status) != 0) return std::nullopt;
  const int64_t modified = int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
  JsonObject identity;
  identity.Add("record", kRecordFormat)
      .Add("source", sourcePath)
      .Add("source_bytes", int64_t{status.st_size})
      .Add("source_mtime_ns", modified)
      .Add("viewer", ViewerWord(options.ViewerChoice))
      .Add("tile_size", int64_t{options.TileSize})
      .Add("quality", int64_t{options.Quality})
      .Add("filter", FilterWord(options.FilterIndex))
      .Add("title", options.Title)
      .Add("credit", options.Credit)
      .Add("iiif_id", options.IiifId)
      .Add("iiif_base", options.IiifBase)
      .Add("keep_colours", options.KeepColours)
      .Add("zip", options.Zip)
      .Add("raw_size", options.RawSize
                           ? std::to_string(options.RawSize->first) + "x" + std::to_string(options.RawSize->second)
                           : std::string())
      .Add("raw_bits", int64_t{options.RawBits})
      // Always named: a record only matches where it names each of these alike, so a record written before
      // the choices existed is tiled again once rather than taken for any of them.
      .Add("format", FormatWord(options.Format))
      .Add("chroma", ChromaWord(options.JpegChroma))
      // Not "levels": the outcome's level count goes by that name.
      .Add("level_source", options.LevelsFromPixels ? "pixels" : "tiles")
      .Add("overlap", int64_t{options.Overlap})
      .Add("background", ColourWord(options.Backdrop))
      .Add("keep_orientation", options.KeepOrientation);
  // What the IIIF manifests say, where it is said.
  const IiifDescription& manifest = options.IiifManifest;
  if (!manifest.Rights.empty()) identity.Add("rights", manifest.Rights);
  if (!manifest.Summary.empty()) identity.Add("summary", manifest.Summary);
  std::string metadata;
  for (const auto& [label, value] : manifest.Metadata)  // lengths first: no label or value can pass for another
    metadata += std::to_string(label.size()) + ":" + label + std::to_string(value.size()) + ":" + value;
  if (!metadata.empty()) identity.Add("metadata", metadata);
  // Only where asked for, so that the records of runs without them still match.
  const ProjectionRequest& projection = options.Projection;
  if (projection.Choice != ProjectionChoice::FromSource)
    identity.Add("projection", projection.Choice == ProjectionChoice::Flat ? "flat" : "equirectangular");
  for (const auto& [name, angle] :
       {std::pair{"hfov", projection.HorizontalFov}, {"vfov", projection.VerticalFov}, {"pitch", projection.Pitch}})
    if (angle) identity.Add(name, std::to_string(*angle));
  return identity;
}

std::optional<std::map<std::string, std::string>> MatchingRecord(const std::string& folder,
                                                                 const JsonObject& identity) {
  const std::optional<std::string> text = ReadOwnFile(folder + kCompletionRecordName, kLargestRecord);
  if (!text) return std::nullopt;
  auto record = ParseFlatJsonObject(*text);
  if (!record) return std::nullopt;
  for (const auto& [key, token] : identity.Members()) {
    const auto found = record->find(key);
    if (found == record->end() || found->second != token) return std::nullopt;
  }
  return record;
}

void RemoveRecord(const std::string& folder) {
  const std::string path = folder + kCompletionRecordName;
  if (std::remove(path.c_str()) != 0 && errno != ENOENT)
    throw std::runtime_error("Cannot remove " + ShownPath(path) + ": " + std::strerror(errno));
}

void WriteRecord(const std::string& folder, const JsonObject& identity, const JsonObject& outcome) {
  const std::string path = folder + kCompletionRecordName;
  const std::string text = JsonObject(identity).AddAll(outcome).Text() + "\n";
  if (const std::error_code error = WriteFileAtomically(path, text))
    throw std::runtime_error("Cannot write " + ShownPath(path) + ": " + error.message());
}

}  // namespace pyratile::cli
