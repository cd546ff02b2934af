/*
 * Walks the text one UTF-8 sequence at a time and either copies it whole or writes its bytes as
 * escapes. TerminalText and TerminalLine share that walk and differ only in whether line breaks
 * and tabs pass.
 */
#include "cli/TerminalText.h"

#include <cstdio>

#include "source/VelmarUtils.h"

namespace pyratile::cli {

namespace {

void AppendEscaped(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    char escape[5];
    // The cast matters where char is signed: C2 would otherwise widen to FFFFFFC2 and overrun the
    // four characters escape has room for.
    std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(c));
    out += escape;
  }
}

std::string Escaped(std::string_view text, bool keepLineBreaks) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const std::size_t length = Utf8SequenceLength(text, at);
    // C1 controls are U+0080 to U+009F: C2 80 to C2 9F in UTF-8.
    const bool control = length == 1
                             ? (byte < 0x20 && !(keepLineBreaks && (byte == '\n' || byte == '\t'))) || byte == 0x7F
                             : length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
    // Length 0 marks a byte that starts no valid sequence; it is taken alone, so the loop moves on
    // and the next byte is tried afresh.
    if (length == 0 || control) {
      AppendEscaped(out, text.substr(at, length == 0 ? 1 : length));
      at += length == 0 ? 1 : length;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  return out;
}

}  // namespace

std::string TerminalText(std::string_view text) { return Escaped(text, true); }

std::string TerminalLine(std::string_view text) { return Escaped(text, false); }

}  // namespace pyratile::cli
