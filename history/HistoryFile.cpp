#include "history/HistoryFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/AtomicFile.h"

namespace history {

namespace {

constexpr unsigned kOwnerOnly = 0600;
// Far above 1000 lines of the longest fields; a bigger file is not ours.
constexpr std::streamoff kMaxFileBytes = 8 * 1024 * 1024;

}  // namespace

LoadResult LoadFile(const std::string& path) {
  LoadResult result;
  std::ifstream in(path, std::ios::binary);
  if (!in) return result;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  std::string text;
  if (size > kMaxFileBytes) {
    result.damaged = true;
    result.problem = "the file is too large";
  } else {
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    ParseResult parsed = Parse(text);
    result.history = std::move(parsed.history);
    result.damaged = parsed.damaged;
    result.problem = parsed.problem;
  }
  in.close();
  if (result.damaged) {
    // Kept aside before the next save replaces it.
    result.backup = path + ".bak";
    if (std::rename(path.c_str(), result.backup.c_str()) == 0)
      ::chmod(result.backup.c_str(), kOwnerOnly);
    else
      result.backup.clear();
  }
  return result;
}

bool SaveFile(const std::string& path, const History& history, std::string* error) {
  switch (ReplaceFileContent(path, Serialize(history), error)) {
    case ReplaceStatus::kReplaced:
      return true;
    case ReplaceStatus::kReadOnly:
      if (error) *error = "the file is read-only";
      return false;
    case ReplaceStatus::kFailed:
      break;
  }
  return false;
}

}  // namespace history
