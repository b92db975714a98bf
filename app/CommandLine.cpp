/*
 * Turns the arguments into a single CommandLine in one pass from left to right. Help, version and
 * errors return at once, so the first of them decides: "--help --bogus" shows the help, "--bogus
 * --help" is an error.
 */
#include "app/CommandLine.h"

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Only the first "--" is swallowed. After it "-5" is taken as the number, and so is a second
    // "--".
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (arg == "-h" || arg == "--help")) {
      return CommandLine{CommandLine::Action::kHelp, {}, {}};
    } else if (!optionsEnded && (arg == "-V" || arg == "--version")) {
      return CommandLine{CommandLine::Action::kVersion, {}, {}};
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      return CommandLine{CommandLine::Action::kError, {}, "unknown option '" + arg + "'"};
    } else if (!line.dial.empty()) {
      return CommandLine{CommandLine::Action::kError,
                         {},
                         "one number or link at a time ('" + line.dial + "', then '" + arg + "')"};
    } else if (arg.empty()) {
      return CommandLine{CommandLine::Action::kError, {}, "the number to dial is empty"};
    } else {
      line.dial = arg;
    }
  }
  return line;
}

std::string UsageText() {
  return "Usage: kalvane [OPTION] [NUMBER | iax:LINK]\n"
         "An IAX2 softphone for the desktop.\n"
         "\n"
         "With a NUMBER or an iax: link, Kalvane dials it once it has started; when\n"
         "Kalvane is already running, the running one dials it.\n"
         "\n"
         "  -h, --help     print this help and exit\n"
         "  -V, --version  print the version and exit\n"
         "  --             what follows is a number, even if it starts with '-'\n"
         "\n"
         "Settings are kept in ~/.Kalvane. The manual: man kalvane, or Help in the\n"
         "program's menu.\n";
}
