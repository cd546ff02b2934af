/*
 * Cuts the text at its first slash and accepts it only when both halves are whole unsigned
 * numbers.
 */
#include "cli/Shard.h"

#include <charconv>

namespace pyratile::cli {

namespace {

// The whole of text as a number, or nothing.
std::optional<unsigned> WholeNumber(const std::string& text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit, so the end check refuses "2x"; a number too large
  // sets error.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Shard> ParseShard(const std::string& text) {
  const auto slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const auto index = WholeNumber(text.substr(0, slash));
  const auto count = WholeNumber(text.substr(slash + 1));
  // This also refuses N = 0, which would leave TakeShard's loop without a step.
  if (!index || !count || *index >= *count) return std::nullopt;
  return Shard{*index, *count};
}

}  // namespace pyratile::cli
