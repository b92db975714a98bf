/*
 * Shows the call history as a table and lets the user call back, delete entries or play a
 * recording. Fill() copies the current history into the list and stores each call's history index
 * as the row's item data. The button handlers get back from the selected rows to the calls through
 * Selected(). Those indices match only the history as it was at the last fill, which is why
 * OnDelete() ends with a new Fill().
 */
#include "history/HistoryDialog.h"

#include <wx/button.h>
#include <wx/datetime.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include "app/SharedSettings.h"
#include "app/Utf8.h"
#include "dial/Dial.h"
#include "dial/DialEntry.h"
#include "dialogs/DialogLayout.h"
#include "dialogs/FieldLabels.h"
#include "history/CallLog.h"

namespace {

// The values are list column positions, used both to insert the columns and to write the cells.
// kTime has to stay 0, because InsertItem() sets the text of the first column.
enum Column { kTime, kKind, kRemote, kDuration, kAccount, kCodec, kResult, kRecording };

wxString KindText(history::Kind kind) {
  switch (kind) {
    case history::Kind::kIn:
      return _("in");
    case history::Kind::kOut:
      return _("out");
    case history::Kind::kMissed:
      return _("missed");
    case history::Kind::kRejected:
      return _("rejected");
  }
  return wxString();
}

// Hours appear only from 3600 seconds on: 3725 gives 1:02:05 (3725 / 60 = 62, 62 % 60 = 2), while
// 3599 gives 59:59.
wxString DurationText(int seconds) {
  if (seconds >= 3600)
    return wxString::Format("%d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return wxString::Format("%d:%02d", seconds / 60, seconds % 60);
}

// "answered", "no answer", "busy", "rejected (why)", "failed (why)"; older
// entries without a result say nothing.
wxString ResultText(const history::Call& call) {
  wxString text = wxGetTranslation(wxString::FromUTF8(call.result));
  // The stored English words are compared, not the translated text, so the test does not depend on
  // the interface language.
  if (!call.reason.empty() && (call.result == "rejected" || call.result == "failed"))
    text << " (" << wxString::FromUTF8(call.reason) << ")";
  return text;
}

// An outgoing call without an account shows as "100 @ pbx", or just the name when no number was
// kept. Other calls show as "Ann <100>", and a name equal to the number is shown once.
wxString RemoteText(const history::Call& call) {
  const wxString name = utf8::OneLine(utf8::Decode(call.name));
  const wxString number = utf8::OneLine(utf8::Decode(call.number));
  if (call.kind == history::Kind::kOut && call.account.empty() && !name.empty())
    return number.empty() ? name : number + " @ " + name;  // dialled at a host
  if (name.empty() || name == number) return number;
  return number.empty() ? name : name + " <" + number + ">";
}

}  // namespace

HistoryDialog::HistoryDialog(wxWindow* parent) {
  openFile = [](const wxString& path) { return wxLaunchDefaultApplication(path); };
  LoadDialogLayout(this, parent, "CallHistory", "rc_history.xrc",
                   {{"Calls", "wxListCtrl"},
                    {"Dial", "wxButton"},
                    {"OpenRecording", "wxButton"},
                    {"Delete", "wxButton"}});
  // Looked up by its XRC name, so the layout has to be loaded first; the columns, the bindings and
  // Fill() below all need list_.
  list_ = XRCCTRL(*this, "Calls", wxListCtrl);
  SetAccessibleName(*list_, _("Calls"));
  list_->InsertColumn(kTime, _("Time"), wxLIST_FORMAT_LEFT, 150);
  list_->InsertColumn(kKind, _("Call"), wxLIST_FORMAT_LEFT, 75);
  list_->InsertColumn(kRemote, _("Remote"), wxLIST_FORMAT_LEFT, 190);
  list_->InsertColumn(kDuration, _("Duration"), wxLIST_FORMAT_RIGHT, 75);
  list_->InsertColumn(kAccount, _("Account"), wxLIST_FORMAT_LEFT, 90);
  list_->InsertColumn(kCodec, _("Codec"), wxLIST_FORMAT_LEFT, 60);
  list_->InsertColumn(kResult, _("Result"), wxLIST_FORMAT_LEFT, 160);
  list_->InsertColumn(kRecording, _("Recording"), wxLIST_FORMAT_LEFT, 160);
  Bind(wxEVT_BUTTON, &HistoryDialog::OnDial, this, XRCID("Dial"));
  Bind(wxEVT_BUTTON, &HistoryDialog::OnDelete, this, XRCID("Delete"));
  Bind(wxEVT_BUTTON, &HistoryDialog::OnOpenRecording, this, XRCID("OpenRecording"));
  list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, &HistoryDialog::OnActivated, this);
  list_->Bind(wxEVT_LIST_ITEM_SELECTED, &HistoryDialog::OnSelection, this);
  list_->Bind(wxEVT_LIST_ITEM_DESELECTED, &HistoryDialog::OnSelection, this);
  SetEscapeId(wxID_CLOSE);
  Fill();
  history::MarkSeen();
}

void HistoryDialog::Fill() {
  list_->DeleteAllItems();
  const auto& calls = history::Current().calls();
  long row = 0;
  // Walks the history backwards so that row 0 is the newest call. With 3 calls, row 0 stores index
  // 3 - 1 - 0 = 2 and row 2 stores 0.
  for (auto it = calls.rbegin(); it != calls.rend(); ++it, ++row) {
    const history::Call& call = *it;
    list_->InsertItem(row, wxDateTime(static_cast<time_t>(call.start)).Format("%Y-%m-%d %H:%M:%S"));
    list_->SetItem(row, kKind, KindText(call.kind));
    list_->SetItem(row, kRemote, RemoteText(call));
    list_->SetItem(row, kDuration, DurationText(call.duration));
    list_->SetItem(row, kAccount, utf8::OneLine(utf8::Decode(call.account)));
    list_->SetItem(row, kCodec, utf8::OneLine(utf8::Decode(call.codec)));
    list_->SetItem(row, kResult, ResultText(call));
    if (!call.recording.empty())
      list_->SetItem(row, kRecording,
                     utf8::OneLine(wxFileName(utf8::Decode(call.recording)).GetFullName()));
    // Rows are shown newest first: the data is the history index.
    list_->SetItemData(row, static_cast<long>(calls.size() - 1 - static_cast<size_t>(row)));
  }
  if (list_->GetItemCount() > 0)
    list_->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  // Needed for an empty list too, where no row gets selected and the buttons must be disabled.
  UpdateButtons();
}

std::vector<std::size_t> HistoryDialog::Selected() const {
  std::vector<std::size_t> indices;
  for (long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row >= 0;
       row = list_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    indices.push_back(static_cast<std::size_t>(list_->GetItemData(row)));
  return indices;  // rows go newest first, so indices go down
}

// Dial and OpenRecording need exactly one row, Delete at least one. The size test comes before
// calls[...] because a stored index may lie past the end if the history has shrunk since the last
// Fill().
void HistoryDialog::UpdateButtons() {
  const std::vector<std::size_t> selected = Selected();
  const auto& calls = history::Current().calls();
  bool dialable = selected.size() == 1 && selected[0] < calls.size() &&
                  !history::CallBackEntry(calls[selected[0]]).empty();
  if (wxWindow* dial = FindWindow(XRCID("Dial"))) dial->Enable(dialable);
  if (wxWindow* del = FindWindow(XRCID("Delete"))) del->Enable(!selected.empty());
  const bool recorded =
      selected.size() == 1 && selected[0] < calls.size() && !calls[selected[0]].recording.empty();
  if (wxWindow* open = FindWindow(XRCID("OpenRecording"))) open->Enable(recorded);
}

void HistoryDialog::OnOpenRecording(wxCommandEvent&) {
  const std::vector<std::size_t> selected = Selected();
  const auto& calls = history::Current().calls();
  if (selected.size() != 1 || selected[0] >= calls.size()) return;
  const wxString path = utf8::Decode(calls[selected[0]].recording);
  if (path.empty()) return;
  // The history holds only the path, so the file may have gone since; testing here allows a
  // clearer message than a player that fails to start.
  if (!wxFileExists(path)) {
    wxMessageBox(wxString::Format(_("The recording %s is no longer there: it was moved or "
                                    "deleted."),
                                  path),
                 _("Recording Gone"), wxOK | wxICON_INFORMATION, this);
    return;
  }
  if (!openFile || !openFile(path))
    wxMessageBox(wxString::Format(_("No program could be started to play %s."), path),
                 _("Open Recording"), wxOK | wxICON_WARNING, this);
}

void HistoryDialog::OnSelection(wxListEvent& event) {
  event.Skip();
  UpdateButtons();
}

void HistoryDialog::OnDial(wxCommandEvent&) {
  const std::vector<std::size_t> selected = Selected();
  const auto& calls = history::Current().calls();
  // Tested again here, because activating a row leads here through OnActivated() even while the
  // Dial button is disabled.
  if (selected.size() != 1 || selected[0] >= calls.size()) return;
  const history::Call& call = calls[selected[0]];
  const std::string entry = history::CallBackEntry(call);
  if (entry.empty()) return;
  // Through the account the call used, or not at all: another account
  // would call with other credentials and security. (Entries of older
  // versions, without a result, may hold a host there instead.)
  if (!call.account.empty() && !call.result.empty()) {
    const auto config = SharedSettings();
    const wxString account = wxString::FromUTF8(call.account);
    // The name is tested before it is joined into a config path, where a '/' would point at
    // another group.
    if (!IsPlainEntryName(account) || !config->HasGroup("/Accounts/" + account)) {
      wxMessageBox(wxString::Format(_("This call went through the account %s, which no longer "
                                      "exists. Add it again in Options > Accounts, or dial %s "
                                      "with another account from the main window."),
                                    account, wxString::FromUTF8(call.number)),
                   _("Account Gone"), wxOK | wxICON_INFORMATION, this);
      return;
    }
  }
  // EndModal() is valid only for a dialog run with ShowModal(); otherwise the dialog is just
  // hidden.
  if (IsModal())
    EndModal(wxID_OK);
  else
    Hide();
  Dial(utf8::Decode(entry));
}

void HistoryDialog::OnActivated(wxListEvent&) {
  wxCommandEvent none;
  OnDial(none);
}

void HistoryDialog::OnDelete(wxCommandEvent&) {
  // Highest index first, so a removal does not shift those still to come: of indices 4 and 2,
  // removing 4 leaves 2 naming the same call. The reverse order would delete the wrong one.
  for (std::size_t index : Selected()) history::Delete(index);
  Fill();
}
