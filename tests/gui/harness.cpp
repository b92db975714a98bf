/*
 * Puts the real application object into a known state for a test and captures what it would
 * otherwise show to a user. A test gets its main window either directly from BuildFrame or through
 * the full start-up path in RunStartup; both pump events before returning, so queued work is done
 * by then. The two recorders hook into the toolkit for as long as they live, and the settings
 * helpers work on the same file the application uses.
 */
#include "gui/harness.h"

#include <sys/stat.h>
#include <wx/evtloop.h>
#include <wx/ffile.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include "app/Settings.h"
#include "rc/xrc_res.h"

namespace harness {

void LoadResources() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  wxXmlResource::Get()->InitAllHandlers();
  InitXmlResource();
}

MyFrame* BuildFrame() {
  LoadResources();
  theApp& app = wxGetApp();
  if (app.nCalls == 0) app.nCalls = 2;
  app.frame = new MyFrame(nullptr);
  app.frame->Show(true);
  Pump();
  return app.frame;
}

void CloseFrame() {
  // Destroy only schedules a top-level window for deletion; pumping afterwards lets that deletion
  // happen.
  if (MyFrame* frame = wxGetApp().frame) frame->Destroy();
  Pump();
}

bool RunStartup(const std::vector<std::string>& args) {
  // The application keeps pointers to its arguments for the whole run.
  static std::vector<std::string> storage;
  // argv points into these strings, so the vector is filled completely before any pointer is
  // taken, and it is static so the pointers outlive this call. A second call replaces the contents
  // and invalidates the earlier pointers.
  static std::vector<wxString> wide;
  static std::vector<wxChar*> argv;
  storage = args;
  storage.insert(storage.begin(), "kalvane");
  wide.assign(storage.begin(), storage.end());
  argv.clear();
  for (wxString& s : wide) argv.push_back(const_cast<wxChar*>(s.wc_str()));
  argv.push_back(nullptr);
  theApp& app = wxGetApp();
  app.argc = static_cast<int>(storage.size());
  app.argv.Init(app.argc, argv.data());
  const bool ok = app.OnInit();
  Pump();
  return ok;
}

wxString SettingsPath() { return SettingsFile::UserFilePath(); }

std::string ReadSettingsFile() {
  wxFFile file(SettingsPath(), "rb");
  if (!file.IsOpened()) return {};
  std::string content(static_cast<size_t>(file.Length()), '\0');
  if (!content.empty()) file.Read(&content[0], content.size());
  return content;
}

void WriteSettingsFile(const std::string& content) {
  // Opening with "wb" discards the old contents, so an empty string leaves an empty file.
  wxFFile file(SettingsPath(), "wb");
  file.Write(content.data(), content.size());
}

int FileMode(const wxString& path) {
  struct stat st;
  if (::stat(path.fn_str(), &st) != 0) return -1;
  // The mask drops the file type bits and keeps the permissions with the setuid, setgid and sticky
  // bits.
  return static_cast<int>(st.st_mode & 07777);
}

ModalRecorder::ModalRecorder(int answerId) : answer(answerId) { Register(); }
// The toolkit keeps a pointer to the registered hook, so it has to be withdrawn before the object
// goes away.
ModalRecorder::~ModalRecorder() { Unregister(); }

int ModalRecorder::Enter(wxDialog* dialog) {
  Shown s;
  s.title = dialog->GetTitle();
  if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) s.message = box->GetMessage();
  shown.push_back(s);
  if (onShow) onShow(dialog);
  return answer;
}

LogRecorder::LogRecorder() : previous_(wxLog::SetActiveTarget(this)) {}
LogRecorder::~LogRecorder() { wxLog::SetActiveTarget(previous_); }

void LogRecorder::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) {
  // wxLog numbers its levels from most to least severe, so "less than or equal" selects warnings
  // and errors.
  if (level <= wxLOG_Warning) messages.push_back(msg);
}

bool LogRecorder::Contains(const wxString& part) const {
  for (const wxString& m : messages)
    if (m.Contains(part)) return true;
  return false;
}

std::vector<std::vector<std::string>> ArgsOf(const std::string& function) {
  std::vector<std::vector<std::string>> out;
  for (const fake::Call& c : fake::calls(function)) out.push_back(c.args);
  return out;
}

}  // namespace harness
