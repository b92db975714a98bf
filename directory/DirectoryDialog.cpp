/*
 * Runs the dialing directory window, whose entries live as settings groups under /OT and
 * /PhoneBook. Show reads both groups afresh: One Touch rows go straight into their list control,
 * while Phone Book entries go into the phoneBook index, from which the virtual list draws its
 * text. The handlers identify an entry by the text in the first column of the first selected row,
 * and a One Touch number is turned back into its settings key before use. Editing and removing
 * also refresh the main window's directory controls. Dialing reads the extension from the
 * settings, passes it to Dial and closes the window.
 */
#include "directory/DirectoryDialog.h"

#include <wx/fileconf.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/xrc/xmlres.h>

#include <memory>

#include "app/MainWindow.h"
#include "app/Settings.h"
#include "app/Subgroups.h"
#include "dial/Dial.h"
#include "dial/DialEntry.h"
#include "dialogs/AskRemove.h"
#include "dialogs/DialogLayout.h"
#include "dialogs/FieldLabels.h"
#include "dialogs/FitToContents.h"
#include "dialogs/ListColumns.h"
#include "directory/AddOTListDialog.h"
#include "directory/AddPhoneListDialog.h"
#include "directory/DirectoryEntries.h"
#include "directory/OneTouchShown.h"
#include "directory/PhoneBookList.h"

// Add and Edit share one handler, which tells them apart by the event's id.
wxBEGIN_EVENT_TABLE(DirectoryDialog, wxDialog)
  EVT_BUTTON(XRCID("AddOTList"), DirectoryDialog::OnAddOTList)
  EVT_BUTTON(XRCID("EditOTList"), DirectoryDialog::OnAddOTList)
  EVT_BUTTON(XRCID("AddPhoneList"), DirectoryDialog::OnAddPhoneList)
  EVT_BUTTON(XRCID("EditPhoneList"), DirectoryDialog::OnAddPhoneList)
  EVT_BUTTON(XRCID("RemoveOTList"), DirectoryDialog::OnRemoveOTList)
  EVT_BUTTON(XRCID("RemovePhoneList"), DirectoryDialog::OnRemovePhoneList)
  EVT_BUTTON(XRCID("DialOTList"), DirectoryDialog::OnDialOTList)
  EVT_BUTTON(XRCID("DialPhoneList"), DirectoryDialog::OnDialPhoneList)
  EVT_LIST_ITEM_ACTIVATED(XRCID("OTList"), DirectoryDialog::OnDialOTListActivatedEvent)
  EVT_LIST_ITEM_ACTIVATED(XRCID("PhoneList"), DirectoryDialog::OnDialPhoneListActivatedEvent)
  EVT_TEXT(XRCID("PhoneSearch"), DirectoryDialog::OnSearchPhoneList)
wxEND_EVENT_TABLE()

namespace {

void RefreshMainWindow() {
  if (MainWindow* window = TheMainWindow()) window->ShowDirectoryControls();
}

// Asks before removing the first selected row's entry `group` + key;
// returns the key removed, empty when none.
// `question` holds the first column's text as "%s"; `toKey` turns that text
// into the key.
wxString RemoveSelected(
    wxListCtrl* list, const wxString& group, const wxString& caption, const wxString& question,
    wxString (*toKey)(const wxString&) = [](const wxString& s) { return s; }) {
  const auto config = OpenSettings();
  const wxString shown = FirstSelectedKey(list);
  if (shown.empty()) return shown;
  // No selection and a refused question both give an empty string, so callers touch their list
  // only when a key comes back.
  if (!AskRemove(list->GetParent(), caption, wxString::Format(question, shown))) return wxString();
  // For One Touch the row shown as "1" gives key "0", so the group deleted is "/OT/0"; a Phone
  // Book name is its own key.
  const wxString key = toKey(shown);
  config->DeleteGroup(group + key);
  return key;
}  // the settings object commits a removal as it goes

// The list the layout placed stands in for the Phone Book's own virtual
// one, which takes its place, name and identifier.
PhoneBookList* ReplaceWithPhoneBookList(wxListCtrl* placeholder, const PhoneBookIndex& index) {
  // Reusing the placeholder's identifier keeps the event table's PhoneList entry working for the
  // new control.
  auto* list = new PhoneBookList(placeholder->GetParent(), placeholder->GetId(), index);
  list->SetName(placeholder->GetName());
  // The swap in the sizer and the tab order both need the placeholder as a reference point, so it
  // is destroyed last.
  if (wxSizer* sizer = placeholder->GetContainingSizer()) sizer->Replace(placeholder, list);
  list->MoveAfterInTabOrder(placeholder);
  placeholder->Destroy();
  return list;
}

}  // namespace

DirectoryDialog::DirectoryDialog(wxWindow* parent) {
  LoadDialogLayout(this, parent, "Directory", "rc_directory.xrc",
                   {{"DirectoryNotebook", "wxNotebook"},
                    {"OTList", "wxListCtrl"},
                    {"PhoneList", "wxListCtrl"},
                    {"PhoneSearch", "wxSearchCtrl"}});
  DirectoryNotebook = XRCCTRL(*this, "DirectoryNotebook", wxNotebook);
  OTList = XRCCTRL(*this, "OTList", wxListCtrl);
  // The index is still empty here; the list keeps a reference to it, and Show fills it below.
  PhoneList = ReplaceWithPhoneBookList(XRCCTRL(*this, "PhoneList", wxListCtrl), phoneBook);
  PhoneSearch = XRCCTRL(*this, "PhoneSearch", wxSearchCtrl);
  SetAccessibleName(*OTList, _("One Touch keys"));
  SetAccessibleName(*PhoneList, _("Phone Book"));
  SetAccessibleName(*PhoneSearch, _("Search the Phone Book"));
  PhoneSearch->SetDescriptiveText(_("Search names and numbers"));
  // The columns must exist before Show, which writes to columns 1 and 2 and fits their widths.
  OTList->InsertColumn(0, _("No"), wxLIST_FORMAT_LEFT, 40);
  OTList->InsertColumn(1, _("Name"), wxLIST_FORMAT_LEFT, 100);
  OTList->InsertColumn(2, _("Extension"), wxLIST_FORMAT_LEFT, 100);
  // This order must match the column numbers in PhoneBookList::OnGetItemText.
  PhoneList->InsertColumn(0, _("Name"), wxLIST_FORMAT_LEFT, 100);
  PhoneList->InsertColumn(1, _("Extension"), wxLIST_FORMAT_LEFT, 80);
  PhoneList->InsertColumn(2, _("Ring Tone"), wxLIST_FORMAT_LEFT, 100);
  Show();
  FitToContents(this);
}

void DirectoryDialog::Show() {
  const auto config = OpenSettings();
  OTList->DeleteAllItems();
  // Reads below are relative to this path: key "0" gives "/OT/0/Name".
  config->SetPath("/OT");
  long row = 0;
  for (const wxString& number : Subgroups(*config, "/OT")) {
    OTList->InsertItem(row, OneTouchShown(number));
    OTList->SetItem(row, 1, config->Read(number + "/Name", wxString()));
    OTList->SetItem(row, 2, config->Read(number + "/Extension", wxString()));
    ++row;
  }
  FitColumns(OTList, {40, 100, 100});

  // Taken before Assign, because the list keeps only a row number, which may stand for another
  // name once the index has new entries.
  const wxString selected = FirstSelectedKey(PhoneList);
  config->SetPath("/PhoneBook");
  std::vector<PhoneBookEntry> entries;
  for (const wxString& name : Subgroups(*config, "/PhoneBook"))
    entries.push_back({name, config->Read(name + "/Extension", wxString()),
                       config->Read(name + "/RingTone", wxString())});
  phoneBook.Assign(std::move(entries));  // the search stays as typed
  PhoneList->ShowRows(selected);
  FitColumns(PhoneList, {100, 100, 100});
}

void DirectoryDialog::OnAddOTList(wxCommandEvent& event) {
  wxString number;
  // OneTouchKey passes an empty text through, so Edit with nothing selected opens the editor with
  // the same empty number as Add.
  if (event.GetId() == XRCID("EditOTList")) number = OneTouchKey(FirstSelectedKey(OTList));
  {
    AddOTListDialog editor(this, number);
    editor.ShowModal();
  }
  // Runs whatever ShowModal returned, so the lists match the settings even after a cancelled edit.
  Show();
  RefreshMainWindow();
}

void DirectoryDialog::OnAddPhoneList(wxCommandEvent& event) {
  wxString name;
  if (event.GetId() == XRCID("EditPhoneList")) name = FirstSelectedKey(PhoneList);
  {
    AddPhoneListDialog editor(this, name);
    editor.ShowModal();
  }
  Show();
  RefreshMainWindow();  // the Extension box lists the Phone Book's names
}

void DirectoryDialog::OnRemoveOTList(wxCommandEvent&) {
  // Found before the removal, by the same first-selected rule as RemoveSelected. The remaining
  // rows need no rewriting, since their numbers come from keys, not positions: removing "2" from
  // 1, 2, 3 leaves 1 and 3, just as Show would list them.
  const long row = OTList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (!RemoveSelected(OTList, "/OT/", _("Remove One Touch Key"), _("Remove One Touch key %s?"),
                      OneTouchKey)
           .empty())
    OTList->DeleteItem(row);
  RefreshMainWindow();
}

void DirectoryDialog::OnRemovePhoneList(wxCommandEvent&) {
  const wxString name = RemoveSelected(PhoneList, "/PhoneBook/", _("Remove from Phone Book"),
                                       _("Remove %s from the Phone Book?"));
  if (!name.empty()) {
    // The index must drop the name before ShowRows takes the new row count from it.
    phoneBook.Remove(name);
    PhoneList->ShowRows(wxString());
  }
  RefreshMainWindow();
}

void DirectoryDialog::OnSearchPhoneList(wxCommandEvent&) {
  // Read before Search changes which entry each row stands for; ShowRows then finds the name's new
  // row, or selects nothing if the search hides it.
  const wxString selected = FirstSelectedKey(PhoneList);
  phoneBook.Search(PhoneSearch->GetValue());
  PhoneList->ShowRows(selected);
}

void DirectoryDialog::OnDialOTList(wxCommandEvent&) {
  const wxString number = OneTouchKey(FirstSelectedKey(OTList));
  if (number.IsEmpty()) return;
  auto config = OpenSettings();
  // The lookup passed in reads Phone Book names through the same settings object, so config is
  // released only after the extension is resolved.
  const wxString extension = ResolveOneTouch(
      config->Read("/OT/" + number + "/Extension", wxString()),
      [&config](const wxString& name) { return PhoneBookExtension(*config, name); });
  config.reset();
  Dial(extension);
  Close(true);
}

void DirectoryDialog::OnDialPhoneList(wxCommandEvent&) {
  wxString name = FirstSelectedKey(PhoneList);
  if (name.IsEmpty()) return;
  auto config = OpenSettings();
  wxString extension = config->Read("/PhoneBook/" + name + "/Extension", wxString());
  config.reset();
  Dial(extension);
  Close(true);
}

void DirectoryDialog::OnDialOTListActivatedEvent(wxListEvent&) {
  // The dial handler ignores its event, so a blank one will do.
  wxCommandEvent none;
  OnDialOTList(none);
}

void DirectoryDialog::OnDialPhoneListActivatedEvent(wxListEvent&) {
  wxCommandEvent none;
  OnDialPhoneList(none);
}
