/*
 * Escapes text for the place it will stand in: a script string, a JSON string, HTML or a URL. The
 * escapers work byte by byte in a single pass, so what they insert is not escaped again. Apply one
 * exactly once per context, and percent-encode a path before quoting it.
 */
#include "viewers/ScriptText.h"

#include <cctype>
#include <cstdio>

namespace pyratile {

std::string JavaScriptStringContent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // The unsigned value keeps bytes from 0x80 up out of the control range, so UTF-8 text passes
    // through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\'' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F || c == '<') {
      // Holds a backslash, x, two hex digits and the closing null: '<' becomes \x3C.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// Every byte but letters, digits, "-._~" (and '/' where kept) as %HH.
std::string PercentEscaped(std::string_view bytes, bool keepSlash) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    // std::isalnum is undefined for negative values, which a plain char may have. A two-byte UTF-8
    // letter such as C3 A9 comes out as %C3%A9.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~' || (keepSlash && c == '/')) {
      out += c;
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      out += escape;
    }
  }
  return out;
}

std::string HtmlEscaped(std::string_view text, bool quotes) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += quotes ? "&quot;" : "\"";
        break;
      case '\'':
        out += quotes ? "&#39;" : "'";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string HtmlText(std::string_view text) { return HtmlEscaped(text, false); }

std::string HtmlAttribute(std::string_view text) { return HtmlEscaped(text, true); }

std::string PercentEncoded(std::string_view bytes) { return PercentEscaped(bytes, false); }

std::string UrlPath(std::string_view path) { return PercentEscaped(path, true); }

bool IsWebAddress(std::string_view text) {
  const std::size_t colon = text.find("://");
  if (colon == std::string_view::npos) return false;
  std::string scheme(text.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string_view rest = text.substr(colon + 3);
  if ((scheme != "http" && scheme != "https") || rest.empty() || rest.find_first_of("/?#") == 0) return false;
  for (const char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  return true;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escape[7];
      std::snprintf(escape, sizeof escape, "\\u%04X", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace pyratile
