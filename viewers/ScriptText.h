#pragma once
// Escapes for text that goes into the pages and scripts the viewers read.

#include <string>
#include <string_view>

namespace pyratile {

// The content of a single-quoted JavaScript string that reads back as text: a backslash before
// each ' and \. Control characters and '<' (which no Windows file name holds) are written as \xHH,
// so that no name can end the string's line or the page's script element.
std::string JavaScriptStringContent(std::string_view text);

// The bytes as one piece of a URL path: each byte but the unreserved A-Z, a-z, 0-9, "-", ".", "_"
// and "~" as %HH, so that a name reaches the file the disk holds whatever its bytes, UTF-8 or not.
std::string PercentEncoded(std::string_view bytes);
// A JSON string: the text in double quotes, with " and \ escaped and control characters as \uXXXX.
std::string JsonString(std::string_view text);

// The text with &, < and > written as character references.
std::string HtmlText(std::string_view text);

// The value of a double- or single-quoted HTML attribute: HtmlText, and both quotes as references too.
std::string HtmlAttribute(std::string_view text);

// A relative path ('/' between its parts) as a URL path: every other byte but letters, digits and
// "-._~" percent-encoded, so that '#', '?', '%' and spaces in a name reach the file they name.
std::string UrlPath(std::string_view path);

// Whether the whole text is an absolute http or https URL: the scheme, "://", a host, no spaces.
bool IsWebAddress(std::string_view text);

}  // namespace pyratile
