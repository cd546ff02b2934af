#pragma once
// Text on its way to a terminal: file names are bytes, and a name holding an escape sequence must not
// command the terminal that shows it.

#include <string>
#include <string_view>

namespace pyratile::cli {

// The text with every control character but the line break and the tab (C0, DEL, and C1 in UTF-8) and every byte
// that is no part of a UTF-8 character written as \xHH; printable UTF-8 stays as it is. For the help,
// whose lines are the program's own.
std::string TerminalText(std::string_view text);

// The same for one line that may hold a name: its line breaks and tabs escaped too, so that no name
// can end the line and print one that looks like the program's (a "Tiling completed" or a page path).
std::string TerminalLine(std::string_view text);

}  // namespace pyratile::cli
