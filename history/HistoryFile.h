// The history file ~/.Kalvane.history: read at start-up, replaced
// atomically after every change, owner-only; the links to the calls'
// recordings in RecordingsPath() beside it, kept the same way.
#pragma once

#include <string>

#include "history/History.h"

namespace history {

struct LoadResult {
  History history;
  // Set when the file was damaged: it has been kept as `backup` and
  // `problem` says what was wrong. The calls that could be read are kept.
  bool damaged = false;
  // Set when the file's place holds something that cannot be read as a
  // file (a FIFO, a device, a folder, no permission): it is left alone, and
  // `problem` says why.
  bool unusable = false;
  std::string problem;
  std::string backup;
};

// The recordings file of the history file at `path`.
std::string RecordingsPath(const std::string& path);

// A missing file is an empty history, not damage; a missing or damaged
// recordings file links no recordings.
LoadResult LoadFile(const std::string& path);

// False with `error` set when the file could not be replaced.
bool SaveFile(const std::string& path, const History& history, std::string* error);

}  // namespace history
