#pragma once
// JSON text for the machine-readable records of the command line: one object on one line.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pyratile::cli {

// text as a JSON string, quotes included. Valid UTF-8 is kept as it is; each byte that is not part of
// a valid sequence (a path may hold any byte but "/" and NUL) becomes the escape \udcXX of the lone
// surrogate U+DC00 + byte, the way Python's "surrogateescape" reads such bytes, so the exact path can
// be recovered from the record.
std::string JsonString(std::string_view text);

// Members in the order they are added, written as {"key": value, ...} on one line.
class JsonObject {
 public:
  using Member = std::pair<std::string, std::string>;  // the key, and the value as JSON text

  JsonObject& Add(std::string_view key, std::string_view text) { return AddToken(key, JsonString(text)); }
  JsonObject& Add(std::string_view key, const char* text) { return Add(key, std::string_view(text)); }
  JsonObject& Add(std::string_view key, int64_t number) { return AddToken(key, std::to_string(number)); }
  JsonObject& Add(std::string_view key, bool value) { return AddToken(key, value ? "true" : "false"); }
  // A string, or null when text is empty.
  JsonObject& AddOrNull(std::string_view key, std::string_view text);
  // A number with three decimals.
  JsonObject& AddFixed3(std::string_view key, double number);
  // A value already in JSON form, as ParseFlatJsonObject gives it.
  JsonObject& AddToken(std::string_view key, std::string_view token);
  JsonObject& AddAll(const JsonObject& other);

  const std::vector<Member>& Members() const { return members_; }
  std::string Text() const;

 private:
  std::vector<Member> members_;
};

// The members of a JSON object whose values are all strings, numbers, true, false or null: each key as
// written between its quotes, each value as its JSON text (a string with its quotes and escapes). Empty when text is
// not such an object.
std::optional<std::map<std::string, std::string>> ParseFlatJsonObject(std::string_view text);

}  // namespace pyratile::cli
