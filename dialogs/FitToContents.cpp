#include "dialogs/FitToContents.h"

#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <algorithm>

namespace {

// Children first, so that a notebook measures its pages after their
// controls have grown.
void GrowMinimums(wxWindow* window) {
  for (wxWindow* child : window->GetChildren()) {
    if (child->IsTopLevel()) continue;
    GrowMinimums(child);
    child->InvalidateBestSize();
    if (dynamic_cast<wxPanel*>(child) || dynamic_cast<wxStaticBox*>(child)) continue;
    if (dynamic_cast<wxListCtrl*>(child)) {
      // A list scrolls: it keeps the layout's minimum however long its rows.
      if (child->GetMinSize() == wxDefaultSize) child->SetMinSize(wxSize(1, 1));
      continue;
    }
    const wxSize layoutMinimum = child->GetMinSize();
    child->SetMinSize(wxDefaultSize);
    const wxSize best = child->GetBestSize();
    child->SetMinSize(wxSize(std::max(layoutMinimum.x, best.x), std::max(layoutMinimum.y, best.y)));
  }
}

void LayOutAll(wxWindow* window) {
  if (window->GetSizer()) window->Layout();
  for (wxWindow* child : window->GetChildren())
    if (!child->IsTopLevel()) LayOutAll(child);
}

}  // namespace

void FitToContents(wxDialog* dialog) {
  GrowMinimums(dialog);
  if (wxSizer* sizer = dialog->GetSizer()) sizer->SetSizeHints(dialog);
  LayOutAll(dialog);
  dialog->Centre();
}
