// What the program's command line asks for. Read before the toolkit starts,
// so that --help and --version work without a display and an unknown option
// is refused instead of being dialled.
#pragma once

#include <string>

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kError };
  Action action = Action::kRun;
  std::string dial;     // kRun: the number or iax: link to dial; may be empty
  std::string problem;  // kError: what is wrong, for the user
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

// The --help text.
std::string UsageText();
