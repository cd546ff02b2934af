#include "cli/CompletionRecord.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "files/AtomicFile.h"
#include "source/VelmarUtils.h"

namespace pyratile::cli {

namespace {

// Raised when the record's members or their meaning change, so that older records no longer match.
constexpr int64_t kRecordFormat = 1;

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
      .Add("raw_size", options.RawSize ? std::to_string(options.RawSize->first) + "x" +
                                             std::to_string(options.RawSize->second)
                                       : std::string())
      .Add("raw_bits", int64_t{options.RawBits})
      // Always named: a record only matches where it names each of these alike, so a record written before
      // the choices existed is tiled again once rather than taken for any of them.
      .Add("format", FormatWord(options.Format))
      .Add("chroma", ChromaWord(options.JpegChroma));
  // Only where they differ from the default, so that records written before these options still match.
  if (options.LevelsFromPixels) identity.Add("levels", "pixels").Add("overlap", int64_t{options.Overlap});
  // Only where asked for, so that the records of runs without them still match.
  const ProjectionRequest& projection = options.Projection;
  if (projection.Choice != ProjectionChoice::FromSource)
    identity.Add("projection", projection.Choice == ProjectionChoice::Flat ? "flat" : "equirectangular");
  for (const auto& [name, angle] : {std::pair{"hfov", projection.HorizontalFov}, {"vfov", projection.VerticalFov},
                                    {"pitch", projection.Pitch}})
    if (angle) identity.Add(name, std::to_string(*angle));
  return identity;
}

std::optional<std::map<std::string, std::string>> MatchingRecord(const std::string& folder,
                                                                 const JsonObject& identity) {
  std::ifstream file(folder + kCompletionRecordName, std::ios::binary);
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  auto record = ParseFlatJsonObject(text.str());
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
