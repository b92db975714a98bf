#include "directory/DirectoryDialog.h"

#include <wx/fileconf.h>
#include <wx/msgdlg.h>
#include <wx/xrc/xmlres.h>

#include <memory>

#include "app/MainWindow.h"
#include "app/Settings.h"
#include "app/Subgroups.h"
#include "dial/Dial.h"
#include "dial/DialEntry.h"
#include "dialogs/DialogLayout.h"
#include "dialogs/FitToContents.h"
#include "dialogs/ListColumns.h"
#include "directory/AddOTListDialog.h"
#include "directory/AddPhoneListDialog.h"
#include "directory/DirectoryEntries.h"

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
wxEND_EVENT_TABLE()

namespace {

void RefreshMainWindow() {
  if (MainWindow* window = TheMainWindow()) window->ShowDirectoryControls();
}

// Asks before removing the first selected row's entry `group` + key.
void RemoveSelected(wxListCtrl* list, const wxString& group, const wxString& caption,
                    const wxString& question) {
  const auto config = OpenSettings();
  long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (row < 0) return;
  wxString key = list->GetItemText(row);
  if (wxMessageBox(question + key + "?", caption, wxOK | wxCANCEL | wxCENTRE, nullptr) != wxOK)
    return;
  config->DeleteGroup(group + key);
  list->DeleteItem(row);
}  // the settings object commits a removal as it goes

}  // namespace

DirectoryDialog::DirectoryDialog(wxWindow* parent) {
  LoadDialogLayout(
      this, parent, "Directory", "rc_directory.xrc",
      {{"DirectoryNotebook", "wxNotebook"}, {"OTList", "wxListCtrl"}, {"PhoneList", "wxListCtrl"}});
  DirectoryNotebook = XRCCTRL(*this, "DirectoryNotebook", wxNotebook);
  OTList = XRCCTRL(*this, "OTList", wxListCtrl);
  PhoneList = XRCCTRL(*this, "PhoneList", wxListCtrl);
  OTList->InsertColumn(0, _("No"), wxLIST_FORMAT_LEFT, 40);
  OTList->InsertColumn(1, _("Name"), wxLIST_FORMAT_LEFT, 100);
  OTList->InsertColumn(2, _("Extension"), wxLIST_FORMAT_LEFT, 100);
  PhoneList->InsertColumn(0, _("Name"), wxLIST_FORMAT_LEFT, 100);
  PhoneList->InsertColumn(1, _("Extension"), wxLIST_FORMAT_LEFT, 80);
  PhoneList->InsertColumn(2, _("Ring Tone"), wxLIST_FORMAT_LEFT, 100);
  Show();
  FitToContents(this);
}

void DirectoryDialog::Show() {
  const auto config = OpenSettings();
  OTList->DeleteAllItems();
  config->SetPath("/OT");
  long row = 0;
  for (const wxString& number : Subgroups(*config, "/OT")) {
    OTList->InsertItem(row, number);
    OTList->SetItem(row, 1, config->Read(number + "/Name", wxString()));
    OTList->SetItem(row, 2, config->Read(number + "/Extension", wxString()));
    ++row;
  }
  FitColumns(OTList, {40, 100, 100});

  PhoneList->DeleteAllItems();
  config->SetPath("/PhoneBook");
  row = 0;
  for (const wxString& name : Subgroups(*config, "/PhoneBook")) {
    PhoneList->InsertItem(row, name);
    PhoneList->SetItem(row, 1, config->Read(name + "/Extension", wxString()));
    PhoneList->SetItem(row, 2, RingToneColumn(config->Read(name + "/RingTone", wxString())));
    ++row;
  }
  FitColumns(PhoneList, {100, 100, 100});
}

void DirectoryDialog::OnAddOTList(wxCommandEvent& event) {
  wxString number;
  if (event.GetId() == XRCID("EditOTList")) number = FirstSelectedKey(OTList);
  {
    AddOTListDialog editor(this, number);
    editor.ShowModal();
  }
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
  RemoveSelected(OTList, "/OT/", _("Remove from One Touch List"), _("Really remove One Touch "));
  RefreshMainWindow();
}

void DirectoryDialog::OnRemovePhoneList(wxCommandEvent&) {
  RemoveSelected(PhoneList, "/PhoneBook/", _("Remove from Phone Book"), _("Really remove "));
  RefreshMainWindow();
}

void DirectoryDialog::OnDialOTList(wxCommandEvent&) {
  wxString number = FirstSelectedKey(OTList);
  if (number.IsEmpty()) return;
  auto config = OpenSettings();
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
  wxCommandEvent none;
  OnDialOTList(none);
}

void DirectoryDialog::OnDialPhoneListActivatedEvent(wxListEvent&) {
  wxCommandEvent none;
  OnDialPhoneList(none);
}
