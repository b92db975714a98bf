#include "app/Settings.h"

#include <sys/stat.h>
#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "app/AtomicFile.h"
#include "app/Utf8.h"

namespace {

const char kAppName[] = "Kalvane";
constexpr int kOwnerOnlyMask = 077;
std::atomic<int> reads{0};
std::atomic<int> writes{0};

std::string Bytes(const wxString& path) { return std::string(path.fn_str()); }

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

// False when the file cannot be read.
bool ReadBytes(const wxString& path, std::string* bytes) {
  wxFile file(path);
  if (!file.IsOpened()) return false;
  const wxFileOffset length = file.Length();
  if (length < 0) return false;
  bytes->assign(static_cast<size_t>(length), '\0');
  return length == 0 || file.Read(&(*bytes)[0], bytes->size()) == static_cast<ssize_t>(length);
}

// The file as UTF-8 text: lines that are not UTF-8 read as Latin-1 (every
// byte a character), lines holding NUL bytes dropped. Counts what it changed.
std::string RepairedText(const std::string& bytes, int* latin1Lines, int* dropped) {
  std::string out;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = bytes.size();
    const std::string line = bytes.substr(start, end - start);
    if (line.find('\0') != std::string::npos) {
      ++*dropped;
    } else if (utf8::IsValid(line)) {
      out += line;
    } else {
      ++*latin1Lines;
      out += wxString(line.data(), wxConvISO8859_1, line.size()).utf8_string();
    }
    if (!last && line.find('\0') == std::string::npos) out += '\n';
    start = end + 1;
  }
  return out;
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

void ReportReadOnlyOnce(const wxString& path) {
  static bool reported = false;
  if (reported) return;
  reported = true;
  wxLogError(_("The settings file \"%s\" is read-only: it is kept as it is, and changes made "
               "now are not saved."),
             path);
}

// Keeps the file as it is beside itself, owner-only, before it is changed.
bool KeepBackup(const std::string& bytes, std::string* error) {
  const wxString backup = SettingsFile::BackupFilePath();
  // A backup kept earlier might be read-only; it is replaced all the same.
  ::chmod(backup.fn_str(), 0600);
  return ReplaceFileContent(Bytes(backup), bytes, error) == ReplaceStatus::kReplaced;
}

// A user file that is not all UTF-8 is rewritten as UTF-8 (the original kept
// as the backup): the configuration class would otherwise refuse it whole.
void RepairEncoding(const wxString& path) {
  std::string bytes;
  if (!ReadBytes(path, &bytes) || (utf8::IsValid(bytes) && bytes.find('\0') == std::string::npos))
    return;
  int latin1 = 0;
  int dropped = 0;
  const std::string text = RepairedText(bytes, &latin1, &dropped);
  std::string error;
  if (!KeepBackup(bytes, &error)) {
    wxLogError(_("The settings file \"%s\" is not UTF-8 text and no copy of it could be kept "
                 "(%s); it is read as it is."),
               path, utf8::Decode(error));
    return;
  }
  const ReplaceStatus status = ReplaceFileContent(Bytes(path), text, &error);
  wxString detail = wxString::Format(
      _("%d lines were not UTF-8 and were read as Latin-1, %d lines with NUL bytes were dropped"),
      latin1, dropped);
  if (status != ReplaceStatus::kReplaced) detail += _("; the file itself was left unchanged");
  ReportOnce(path, SettingsFile::BackupFilePath(), detail);
}

}  // namespace

SettingsFile::SettingsFile()
    : wxFileConfig(kAppName, wxEmptyString, wxEmptyString, wxEmptyString,
                   wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE, wxConvUTF8) {
  SetUmask(kOwnerOnlyMask);
  // The base class would commit through its own non-atomic path.
  DisableAutoSave();
  ++reads;
}

SettingsFile::~SettingsFile() { Flush(); }

bool SettingsFile::DoWriteString(const wxString& key, const wxString& value) {
  wxString old;
  const bool same = wxFileConfig::DoReadString(key, &old) && old == value;
  if (!wxFileConfig::DoWriteString(key, value)) return false;
  if (!same) changed_ = true;
  return true;
}

bool SettingsFile::DeleteEntry(const wxString& key, bool deleteGroupIfEmpty) {
  const bool deleted = wxFileConfig::DeleteEntry(key, deleteGroupIfEmpty);
  changed_ = changed_ || deleted;
  return deleted;
}

bool SettingsFile::DeleteGroup(const wxString& key) {
  const bool deleted = wxFileConfig::DeleteGroup(key);
  changed_ = changed_ || deleted;
  return deleted;
}

bool SettingsFile::RenameEntry(const wxString& oldName, const wxString& newName) {
  const bool renamed = wxFileConfig::RenameEntry(oldName, newName);
  changed_ = changed_ || renamed;
  return renamed;
}

bool SettingsFile::RenameGroup(const wxString& oldName, const wxString& newName) {
  const bool renamed = wxFileConfig::RenameGroup(oldName, newName);
  changed_ = changed_ || renamed;
  return renamed;
}

bool SettingsFile::Flush(bool) {
  if (!changed_) return true;
  changed_ = false;
  wxMemoryOutputStream text;
  if (!Save(text, wxConvUTF8)) return false;
  std::string content(text.GetLength(), '\0');
  if (!content.empty()) text.CopyTo(&content[0], content.size());

  const wxString path = UserFilePath();
  std::string error;
  switch (ReplaceFileContent(Bytes(path), content, &error)) {
    case ReplaceStatus::kReplaced:
      ++writes;
      return true;
    case ReplaceStatus::kReadOnly:
      ReportReadOnlyOnce(path);
      return false;
    case ReplaceStatus::kFailed:
      break;
  }
  wxLogError(_("The settings could not be saved to \"%s\" (%s)."), path, utf8::Decode(error));
  return false;
}

wxString SettingsFile::UserFilePath() { return wxFileConfig::GetLocalFileName(kAppName); }

wxString SettingsFile::BackupFilePath() { return UserFilePath() + ".bak"; }

int SettingsFile::Reads() { return reads.load(); }

int SettingsFile::Writes() { return writes.load(); }

std::unique_ptr<SettingsFile> OpenSettings() {
  const wxString path = SettingsFile::UserFilePath();
  if (wxFileExists(path)) RepairEncoding(path);

  ParseLog parseLog(path);
  wxLog* previous = wxLog::SetActiveTarget(&parseLog);
  auto settings = std::make_unique<SettingsFile>();
  wxLog::SetActiveTarget(previous);
  if (wxLog* log = wxLog::GetActiveTarget()) {
    for (const auto& [level, message] : parseLog.others) log->LogTextAtLevel(level, message);
  }

  if (!parseLog.problems.empty() && wxFileExists(path)) {
    // Lines were dropped: keep the file as it is before a commit rewrites it.
    std::string bytes;
    std::string error;
    if (ReadBytes(path, &bytes) && KeepBackup(bytes, &error))
      ReportOnce(path, SettingsFile::BackupFilePath(), parseLog.problems.front());
  }
  return settings;
}
