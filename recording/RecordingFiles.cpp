#include "recording/RecordingFiles.h"

#include <fcntl.h>
#include <unistd.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/textfile.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

#include <cerrno>
#include <cstring>

#include "app/Utf8.h"

namespace recording {

namespace {

// Leaves room for the time, a collision number and the suffix within the
// 255 bytes a file name may have, even for four-byte characters.
constexpr size_t kMaxPartyChars = 48;
constexpr int kMaxCollisions = 1000;

bool Forbidden(wxUniChar c) {
  const wxUint32 v = c.GetValue();
  // Control characters, the path separator, and what other systems' file
  // names cannot hold (a recording may be copied to a stick).
  return v < 0x20 || (v >= 0x7f && v < 0xa0) || v == 0x2028 || v == 0x2029 ||
         wxString("/\\:*?\"<>|").Find(c) != wxNOT_FOUND;
}

// The value of XDG_MUSIC_DIR on one line, "" when the line names another.
bool MusicLine(const wxString& line, wxString* value) {
  wxString rest = line;
  rest.Trim(false);
  if (!rest.StartsWith("XDG_MUSIC_DIR", &rest)) return false;
  rest.Trim(false);
  if (!rest.StartsWith("=", &rest)) return false;
  rest.Trim(false).Trim(true);
  if (rest.size() < 2 || !rest.StartsWith("\"") || !rest.EndsWith("\"")) return false;
  *value = rest.Mid(1, rest.size() - 2);
  value->Replace("\\\"", "\"");
  return true;
}

}  // namespace

wxString MusicFolderFrom(const wxString& home, const wxString& userDirs, bool musicExists) {
  const wxString fallback = musicExists ? home + "/Music" : home;
  wxString value;
  bool found = false;
  wxStringTokenizer lines(userDirs, "\n");
  while (lines.HasMoreTokens()) {
    const wxString line = lines.GetNextToken();
    if (line.StartsWith("#")) continue;
    if (MusicLine(line, &value)) found = true;  // the last one counts
  }
  if (!found) return fallback;
  wxString path;
  if (value.StartsWith("$HOME", &path)) {
    if (!path.empty() && !path.StartsWith("/")) return fallback;
    path = home + path;
  } else if (value.StartsWith("/")) {
    path = value;
  } else {
    return fallback;  // relative paths are not allowed there
  }
  while (path.size() > 1 && path.EndsWith("/")) path.RemoveLast();
  wxString trimmedHome = home;
  while (trimmedHome.size() > 1 && trimmedHome.EndsWith("/")) trimmedHome.RemoveLast();
  if (path == trimmedHome) return fallback;  // the folder is switched off
  return path;
}

wxString MusicFolder() {
  const wxString home = wxGetHomeDir();
  wxString config;
  if (!wxGetEnv("XDG_CONFIG_HOME", &config) || !config.StartsWith("/")) config = home + "/.config";
  wxString text;
  wxTextFile file(config + "/user-dirs.dirs");
  if (file.Exists() && file.Open(wxConvUTF8)) {
    for (wxString line = file.GetFirstLine(); !file.Eof(); line = file.GetNextLine())
      text << line << "\n";
    text << file.GetLastLine() << "\n";
  }
  return MusicFolderFrom(home, text, wxDirExists(home + "/Music"));
}

wxString RecordingsFolder() { return MusicFolder() + "/Kalvane"; }

wxString SafePartyName(const wxString& party) {
  wxString out;
  size_t chars = 0;
  for (wxUniChar c : party) {
    if (chars == kMaxPartyChars) break;
    out += Forbidden(c) ? wxUniChar('_') : c;
    ++chars;
  }
  out.Trim(true).Trim(false);
  // No hidden file, and never "." or "..".
  while (out.StartsWith(".")) out.Remove(0, 1);
  out.Trim(false);
  if (out.empty() || out.find_first_not_of('_') == wxString::npos) return "unknown";
  return out;
}

wxString FileNameFor(const wxDateTime& start, const wxString& party) {
  return start.Format("%Y-%m-%d %H.%M.%S ") + SafePartyName(party) + ".wav";
}

wxString ReserveFile(const wxString& folder, const wxString& name, wxString* error) {
  if (!wxFileName::Mkdir(folder, 0700, wxPATH_MKDIR_FULL) && !wxDirExists(folder)) {
    if (error) *error = wxString::Format(_("Cannot make the folder %s"), folder);
    return wxString();
  }
  const wxString stem = name.EndsWith(".wav") ? name.Left(name.size() - 4) : name;
  for (int n = 1; n <= kMaxCollisions; ++n) {
    const wxString path =
        folder + "/" + (n == 1 ? stem : wxString::Format("%s (%d)", stem, n)) + ".wav";
    // Created here, exclusively: two recordings never share a file, and an
    // existing one is never replaced.
    const int fd =
        ::open(utf8::Encode(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) {
      if (error)
        *error =
            wxString::Format(_("Cannot create %s: %s"), path, utf8::Decode(std::strerror(errno)));
      return wxString();
    }
  }
  if (error) *error = wxString::Format(_("Too many recordings named %s"), stem);
  return wxString();
}

}  // namespace recording
