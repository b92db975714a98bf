// Support for GUI tests: the application object is created by the test
// main() (one process per test case, fresh HOME, private X display); these
// helpers load the resources, build the main window or run start-up, pump
// events, record modal dialogs and log messages, and reach the settings file.
#pragma once

#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/string.h>

#include <functional>
#include <string>
#include <vector>

#include "app/theApp.h"
#include "fake_engine.h"
#include "frame/MyFrame.h"
#include "gui/pump.h"

namespace harness {

// Registers the XRC handlers and the embedded resources (once per process).
void LoadResources();

// Builds the main window as start-up does (resources loaded, nCalls set when
// still 0) and makes it the application's frame.
MyFrame* BuildFrame();

// Destroys the application's frame, if any, and processes what follows.
void CloseFrame();

// Runs start-up (OnInit) with the given command-line arguments after the
// program name.
bool RunStartup(const std::vector<std::string>& args = {});

// The user's settings file.
wxString SettingsPath();
std::string ReadSettingsFile();
void WriteSettingsFile(const std::string& content);
// Mode bits of a file (e.g. 0600), -1 when missing.
int FileMode(const wxString& path);

// Every modal dialog and message box is recorded and answered with
// `answer` instead of being shown.
class ModalRecorder : public wxModalDialogHook {
 public:
  struct Shown {
    wxString title;
    wxString message;  // message boxes only
  };
  explicit ModalRecorder(int answer = wxID_CANCEL);
  ~ModalRecorder() override;
  std::vector<Shown> shown;
  int answer;
  // Called for each dialog before it is answered (may change `answer`).
  std::function<void(wxDialog*)> onShow;

 protected:
  int Enter(wxDialog* dialog) override;
  void Exit(wxDialog*) override {}
};

// Collects log messages of level warning and worse while alive.
class LogRecorder : public wxLog {
 public:
  LogRecorder();
  ~LogRecorder() override;
  std::vector<wxString> messages;
  bool Contains(const wxString& part) const;

 protected:
  void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;

 private:
  wxLog* previous_;
};

// Events recorded by the fake engine under one name, as argument lists.
std::vector<std::vector<std::string>> ArgsOf(const std::string& function);

}  // namespace harness
