#include "app/Settings.h"

#include <sys/stat.h>
#include <wx/app.h>
#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>

#include <string>
#include <utility>
#include <vector>

namespace {

const char kAppName[] = "Kalvane";
constexpr int kOwnerOnlyMask = 077;

void MakeOwnerOnly(const wxString& path) {
  struct stat st;
  const wxScopedCharBuffer name = path.fn_str();
  if (::stat(name, &st) == 0 && (st.st_mode & 077) != 0) ::chmod(name, st.st_mode & 0700);
}

// Collects the warnings and errors that the configuration class reports
// about one file while it parses, without showing them. Problems of the
// system file are passed on as they are: they are not the user's file.
class ParseLog : public wxLog {
 public:
  explicit ParseLog(const wxString& path) : path_(path) {}
  std::vector<wxString> problems;
  std::vector<std::pair<wxLogLevel, wxString>> others;

 protected:
  void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
    if (level > wxLOG_Warning) return;
    if (msg.Contains(path_))
      problems.push_back(msg);
    else
      others.emplace_back(level, msg);
  }

 private:
  wxString path_;
};

// False when the file cannot be read; otherwise whether it is UTF-8 text.
bool ReadIsUtf8Text(const wxString& path, bool* isText) {
  wxFile file(path);
  if (!file.IsOpened()) return false;
  const wxFileOffset length = file.Length();
  if (length < 0) return false;
  std::string bytes(static_cast<size_t>(length), '\0');
  if (length > 0 && file.Read(&bytes[0], bytes.size()) != static_cast<ssize_t>(bytes.size()))
    return false;
  *isText = bytes.find('\0') == std::string::npos &&
            (bytes.empty() || !wxString::FromUTF8(bytes.data(), bytes.size()).empty());
  return true;
}

void ReportOnce(const wxString& path, const wxString& backup, const wxString& detail) {
  static bool reported = false;
  if (reported) return;
  reported = true;
  wxLogError(_("The settings file \"%s\" could not be read completely (%s). Settings that could "
               "not be read start from their defaults; the file as it was has been kept as "
               "\"%s\"."),
             path, detail, backup);
}

}  // namespace

SettingsFile::SettingsFile()
    : wxFileConfig(kAppName, wxEmptyString, wxEmptyString, wxEmptyString,
                   wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE, wxConvUTF8) {
  SetUmask(kOwnerOnlyMask);
}

// The base destructor would flush through its own Flush; commit here so that
// the permissions are kept. Once the application object is gone (a shared
// copy dropped at exit) the file's path cannot be asked for; such a copy has
// been flushed by its writers.
SettingsFile::~SettingsFile() {
  if (wxTheApp && wxTheApp->GetTraits()) Flush();
}

bool SettingsFile::Flush(bool currentOnly) {
  const wxString path = UserFilePath();
  // The temporary file copies the old file's mode: narrow it first so that
  // the passwords are never written to a file others can read.
  MakeOwnerOnly(path);
  const bool ok = wxFileConfig::Flush(currentOnly);
  MakeOwnerOnly(path);
  return ok;
}

wxString SettingsFile::UserFilePath() { return wxFileConfig::GetLocalFileName(kAppName); }

wxString SettingsFile::BackupFilePath() { return UserFilePath() + ".bak"; }

std::unique_ptr<SettingsFile> OpenSettings() {
  const wxString path = SettingsFile::UserFilePath();
  const wxString backup = SettingsFile::BackupFilePath();

  if (wxFileExists(path)) {
    bool isText = true;
    if (ReadIsUtf8Text(path, &isText) && !isText) {
      // The configuration class would refuse to save over such a file and
      // every change would be lost: move it aside and start from defaults.
      if (wxRenameFile(path, backup, true)) {
        MakeOwnerOnly(backup);
        ReportOnce(path, backup, _("it is not UTF-8 text"));
      }
    }
  }

  ParseLog parseLog(path);
  wxLog* previous = wxLog::SetActiveTarget(&parseLog);
  auto settings = std::make_unique<SettingsFile>();
  wxLog::SetActiveTarget(previous);
  if (wxLog* log = wxLog::GetActiveTarget()) {
    for (const auto& [level, message] : parseLog.others) log->LogTextAtLevel(level, message);
  }

  if (!parseLog.problems.empty() && wxFileExists(path)) {
    // Lines were dropped: keep the file as it is before a commit rewrites it.
    if (wxCopyFile(path, backup, true)) {
      MakeOwnerOnly(backup);
      ReportOnce(path, backup, parseLog.problems.front());
    }
  }
  return settings;
}
