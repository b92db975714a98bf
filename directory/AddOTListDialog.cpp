#include <wx/fileconf.h>
#include <wx/xrc/xmlres.h>

#include <memory>

#include "app/theApp.h"
#include "directory/DirectoryDialog.h"
#include "prefs/DialogLayout.h"
#include "prefs/FitToContents.h"

BEGIN_EVENT_TABLE(AddOTListDialog, wxDialog)
EVT_BUTTON(XRCID("Add"), AddOTListDialog::OnAdd)
END_EVENT_TABLE()

AddOTListDialog::AddOTListDialog(wxWindow* parent, wxString number) {
  LoadDialogLayout(this, parent, "AddOT", "rc_directory.xrc",
                   {{"OTNo", "wxSpinCtrl"},
                    {"Name", "wxTextCtrl"},
                    {"Extension", "wxTextCtrl"},
                    {"Add", "wxButton"}});
  OTNo = XRCCTRL(*this, "OTNo", wxSpinCtrl);
  Name = XRCCTRL(*this, "Name", wxTextCtrl);
  Extension = XRCCTRL(*this, "Extension", wxTextCtrl);
  FitToContents(this);
  if (number.IsEmpty()) return;

  SetTitle(_("Edit ") + number);
  long value = 0;
  if (number.ToLong(&value)) OTNo->SetValue(int(value));
  std::unique_ptr<wxFileConfig> config(theApp::getConfig());
  config->SetPath("/OT/" + number);
  Name->SetValue(config->Read("Name", wxString()));
  Extension->SetValue(config->Read("Extension", wxString()));
}

void AddOTListDialog::OnAdd(wxCommandEvent&) {
  {
    std::unique_ptr<wxFileConfig> config(theApp::getConfig());
    config->SetPath(wxString::Format("/OT/%d", OTNo->GetValue()));
    config->Write("Name", Name->GetValue());
    config->Write("Extension", Extension->GetValue());
  }  // commits the entry
  Name->Clear();
  Extension->Clear();
}
