#pragma once
// The completion record a finished source leaves in its output folder, and --skip-done's look at it.
// Its name starts with a dot so that the files one publishes ("*") leave it out, and it is JSON so
// that a batch's records can be read with common tools (jq, a script).

#include <optional>
#include <string>

#include "cli/CliOptions.h"
#include "cli/JsonText.h"

namespace pyratile::cli {

inline constexpr const char* kCompletionRecordName = ".pyratile-done.json";

// What the record says of the source and the options: the source's path, size and modification time,
// and every option that shapes the output. Empty when the source cannot be looked at.
std::optional<JsonObject> RecordIdentity(const std::string& sourcePath, const CliOptions& options);

// The record in folder (ending in a separator) when it holds identity's members unchanged: the same
// file, unchanged since, tiled with the same options. Its members as ParseFlatJsonObject gives them.
// Throws std::runtime_error when what lies at the record's name is no record this program wrote (a
// link, a FIFO, a device, a file far larger than a record).
std::optional<std::map<std::string, std::string>> MatchingRecord(const std::string& folder, const JsonObject& identity);

// Removes the record from folder before a run changes what it describes. Throws std::runtime_error
// when a record is there and cannot be removed.
void RemoveRecord(const std::string& folder);

// Writes identity and then outcome as the record of folder, replacing any earlier one whole. Throws
// std::runtime_error when it cannot be written.
void WriteRecord(const std::string& folder, const JsonObject& identity, const JsonObject& outcome);

}  // namespace pyratile::cli
