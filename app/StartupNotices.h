// What goes wrong while the program starts (a settings file that had to be
// repaired, a damaged or unusable call history) is told once the window is
// up and the accounts are registering, in a window of its own that holds
// nothing: the toolkit's message log would show a modal box at the first
// idle moment, before the window and holding registration until OK.
#pragma once

#include <wx/log.h>
#include <wx/string.h>

#include <vector>

class StartupNotices : public wxLog {
 public:
  // Becomes the active log target, holding warnings and errors.
  StartupNotices();
  ~StartupNotices() override;
  StartupNotices(const StartupNotices&) = delete;
  StartupNotices& operator=(const StartupNotices&) = delete;

  // Puts the previous log target back. What was held goes on to it when
  // there was one (stderr, a test's recorder); in the running program there
  // is none, and it is shown in a notice window once the event loop runs.
  void Release();

 protected:
  void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;

 private:
  wxLog* previous_;
  bool released_ = false;
  struct Held {
    wxLogLevel level;
    wxString message;
    wxLogRecordInfo info;
  };
  std::vector<Held> held_;
};

// A window with the message and an OK button that does not hold the rest
// of the program (not modal); it goes when closed.
void ShowNotice(const wxString& title, const wxString& message);
