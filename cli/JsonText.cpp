/*
 * Writes and reads JSON objects on one level. JsonObject keeps each value as finished JSON text,
 * so strings pass through JsonString once, when added, and Text only joins the members.
 * ParseFlatJsonObject returns values in that same form, quotes and escapes included, so they go
 * back in through AddToken; Add would quote them a second time.
 */
#include "cli/JsonText.h"

#include <cctype>
#include <cstdio>

#include "source/VelmarUtils.h"

namespace pyratile::cli {

namespace {

void AppendEscape(std::string& out, unsigned code) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04x", code);
  out += escape;
}

// The end of the JSON string that starts at text[begin] (its opening quote), past its closing quote;
// npos when it does not close.
std::size_t StringEnd(std::string_view text, std::size_t begin) {
  for (std::size_t i = begin + 1; i < text.size(); ++i) {
    // Skips the escaped character, so that \" does not end the string. A backslash at the very end
    // moves i past the text, and the string counts as unclosed.
    if (text[i] == '\\')
      ++i;
    else if (text[i] == '"')
      return i + 1;
    else if (static_cast<unsigned char>(text[i]) < 0x20)
      break;
  }
  return std::string_view::npos;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      if (const std::size_t length = Utf8SequenceLength(text, i)) {
        out.append(text.substr(i, length));
        i += length;
      } else {
        AppendEscape(out, 0xDC00 + c);
        ++i;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F)
          AppendEscape(out, c);
        else
          out += static_cast<char>(c);
    }
    ++i;
  }
  return out + "\"";
}

JsonObject& JsonObject::AddToken(std::string_view key, std::string_view token) {
  members_.emplace_back(key, token);
  return *this;
}

JsonObject& JsonObject::AddAll(const JsonObject& other) {
  members_.insert(members_.end(), other.members_.begin(), other.members_.end());
  return *this;
}

std::string JsonObject::Text() const {
  std::string text = "{";
  for (const auto& [key, token] : members_) {
    // The text is longer than the opening brace only once a member has been written.
    if (text.size() > 1) text += ", ";
    text += JsonString(key) + ": " + token;
  }
  return text + "}";
}

JsonObject& JsonObject::AddOrNull(std::string_view key, std::string_view text) {
  return text.empty() ? AddToken(key, "null") : Add(key, text);
}

JsonObject& JsonObject::AddFixed3(std::string_view key, double number) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", number);
  return AddToken(key, text);
}

std::optional<std::map<std::string, std::string>> ParseFlatJsonObject(std::string_view text) {
  std::size_t i = 0;
  const auto skipSpace = [&] {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  };
  const auto take = [&](char c) {
    skipSpace();
    if (i >= text.size() || text[i] != c) return false;
    ++i;
    return true;
  };
  std::map<std::string, std::string> members;
  if (!take('{')) return std::nullopt;
  if (take('}')) return members;
  do {
    skipSpace();
    if (i >= text.size() || text[i] != '"') return std::nullopt;
    const std::size_t keyEnd = StringEnd(text, i);
    if (keyEnd == std::string_view::npos) return std::nullopt;
    // keyEnd lies past the closing quote, so the 2 takes off both quotes: in {"a":1}, i is 1 and
    // keyEnd 4, which leaves one character. Escapes in the key stay undecoded.
    std::string key(text.substr(i + 1, keyEnd - i - 2));
    i = keyEnd;
    if (!take(':')) return std::nullopt;
    skipSpace();
    const std::size_t begin = i;
    if (i < text.size() && text[i] == '"') {
      i = StringEnd(text, i);
      if (i == std::string_view::npos) return std::nullopt;
    } else {
      while (i < text.size() &&
             (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '-' || text[i] == '+' || text[i] == '.'))
        ++i;
      // Nothing was consumed: the value is missing, or starts with a character such as { or [,
      // which is how nested objects and arrays are refused.
      if (i == begin) return std::nullopt;
    }
    // A key that comes twice keeps its last value.
    members[key] = std::string(text.substr(begin, i - begin));
  } while (take(','));
  if (!take('}')) return std::nullopt;
  skipSpace();
  if (i != text.size()) return std::nullopt;
  return members;
}

}  // namespace pyratile::cli
