/*
 * Turns the program's arguments into one StartRequest and supplies the help text, using plain
 * string comparison without Qt. Two passes run over the arguments: the first looks for help and
 * version alone, the second sorts the rest into sources and unknown options.
 */
#include "app/CommandLine.h"

#include "source/VelmarManager.h"

namespace pyratile::app {

namespace {

bool IsHelp(const std::string& argument) { return argument == "-h" || argument == "--help"; }
bool IsVersion(const std::string& argument) { return argument == "-v" || argument == "--version"; }

}  // namespace

StartRequest ReadCommandLine(const std::vector<std::string>& arguments) {
  StartRequest request;
  bool optionsEnded = false;
  for (const std::string& argument : arguments) {
    // Whatever follows "--" is a file name, even "--help".
    if (argument == "--") break;
    if (IsHelp(argument)) return {StartRequest::Kind::Help, {}, {}};
    if (IsVersion(argument)) return {StartRequest::Kind::Version, {}, {}};
  }
  for (const std::string& argument : arguments) {
    if (!optionsEnded && argument == "--") {
      // Just the first "--" is swallowed; a second one is taken as a source.
      optionsEnded = true;
    } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      // The first unknown option ends the reading and drops the sources gathered so far. A lone
      // "-" has size 1, so it passes as a source.
      return {StartRequest::Kind::BadUsage, {}, "unknown option " + argument};
    } else {
      request.Sources.push_back(argument);
    }
  }
  return request;
}

std::string UsageText() {
  return "Usage: pyratile [FILE]...\n"
         "Opens the window that cuts one huge image into a zoomable tile pyramid for web viewers,\n"
         "with FILE, when given, as its source (a " +
         SourceExtensionsText() +
         " file). Several files are taken as several dropped on the window: \"Split\" tiles them one\n"
         "after another, each into a folder named after it.\n"
         "\n"
         "  -h, --help     show this help and end\n"
         "  -v, --version  show the version and end\n"
         "\n"
         "Qt's own options (-platform, -style and the like) are taken as well. To tile without a window,\n"
         "use the command-line twin: pyratile-cli --help\n";
}

}  // namespace pyratile::app
