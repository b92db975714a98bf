/*
 * Catches warnings and errors logged during start-up and gives them out later in one go. The
 * constructor makes the object the active log target and remembers the one before it; DoLogRecord
 * holds grave records and passes lighter ones straight on. Release puts the old target back, then
 * replays the held records to it, or joins them into one text for ShowNotice when there was none.
 */
#include "app/StartupNotices.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cstdio>

#include "app/Utf8.h"

StartupNotices::StartupNotices() : previous_(wxLog::SetActiveTarget(this)) {}

StartupNotices::~StartupNotices() { Release(); }

void StartupNotices::DoLogRecord(wxLogLevel level, const wxString& msg,
                                 const wxLogRecordInfo& info) {
  // Lower levels are graver: errors (1) and warnings (2) are held, while a plain message (3) goes
  // on.
  if (level <= wxLOG_Warning) {
    held_.push_back({level, msg, info});
  } else if (previous_) {
    previous_->LogRecord(level, msg, info);
  }
}

void StartupNotices::Release() {
  // The destructor calls this again, and the records must not be told twice.
  if (released_) return;
  released_ = true;
  if (wxLog::GetActiveTarget() == this) wxLog::SetActiveTarget(previous_);
  if (held_.empty()) return;
  if (previous_) {
    for (const Held& h : held_) previous_->LogRecord(h.level, h.message, h.info);
    return;
  }
  wxString text;
  for (const Held& h : held_) {
    std::fprintf(stderr, "kalvane: %s\n", utf8::Encode(h.message).c_str());
    if (!text.empty()) text << "\n\n";
    text << h.message;
  }
  // The text is captured by copy, because this object can be gone when the event loop runs the
  // call.
  if (wxTheApp) wxTheApp->CallAfter([text] { ShowNotice(_("Kalvane"), text); });
}

void ShowNotice(const wxString& title, const wxString& message) {
  // Owned by the toolkit: destroyed when closed.
  auto* notice = new wxDialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wxID_ANY, title,
                              wxDefaultPosition, wxDefaultSize,
                              wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "KalvaneNotice");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* text = new wxStaticText(notice, wxID_ANY, message);
  text->Wrap(notice->FromDIP(480));
  sizer->Add(text, 1, wxALL | wxEXPAND, notice->FromDIP(12));
  auto* ok = new wxButton(notice, wxID_OK);
  sizer->Add(ok, 0, wxALL | wxALIGN_RIGHT, notice->FromDIP(12));
  notice->SetSizerAndFit(sizer);
  ok->Bind(wxEVT_BUTTON, [notice](wxCommandEvent&) { notice->Destroy(); });
  notice->Bind(wxEVT_CLOSE_WINDOW, [notice](wxCloseEvent&) { notice->Destroy(); });
  notice->Show();
  ok->SetFocus();
}
