#include "dialogs/FitToContents.h"

#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kBoxLabelRoom = 24;  // pixels at scale 1 beside a box's label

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

// A label that the layout gave a width and put first in its row: the rows
// of one window line their fields up behind such labels.
bool StartsRow(wxWindow* window) {
  auto* label = dynamic_cast<wxStaticText*>(window);
  wxBoxSizer* row = label ? dynamic_cast<wxBoxSizer*>(label->GetContainingSizer()) : nullptr;
  if (!row || row->GetOrientation() != wxHORIZONTAL || label->GetMinSize().x <= 0) return false;
  for (wxSizerItem* item : row->GetChildren())
    if (item->GetWindow()) return item->GetWindow() == label;
  return false;
}

// Such labels of one window all take the width of the widest, so that a
// longer translation moves its whole column and not only its own field.
void AlignLabelColumns(wxWindow* window) {
  std::vector<wxWindow*> labels;
  int widest = 0;
  for (wxWindow* child : window->GetChildren()) {
    if (child->IsTopLevel()) continue;
    AlignLabelColumns(child);
    if (!StartsRow(child)) continue;
    labels.push_back(child);
    child->InvalidateBestSize();
    widest = std::max({widest, child->GetMinSize().x, child->GetBestSize().x});
  }
  if (labels.size() < 2) return;
  for (wxWindow* label : labels) label->SetMinSize(wxSize(widest, label->GetMinSize().y));
}

// A box is drawn as wide as its label and no wider, so a longer translation
// runs into the box's edge: every box gets room on both sides of its label.
void RoomForBoxLabels(wxSizer* sizer) {
  for (wxSizerItem* item : sizer->GetChildren())
    if (wxSizer* inner = item->GetSizer()) RoomForBoxLabels(inner);
  auto* boxed = dynamic_cast<wxStaticBoxSizer*>(sizer);
  if (!boxed) return;
  wxStaticBox* box = boxed->GetStaticBox();
  const int needed = box->GetTextExtent(box->GetLabelText()).x + box->FromDIP(kBoxLabelRoom);
  const wxSize min = boxed->GetMinSize();
  if (min.x < needed) boxed->SetMinSize(wxSize(needed, 0));
}

// In every window of the dialog, notebook pages too.
void RoomForBoxLabelsIn(wxWindow* window) {
  if (wxSizer* sizer = window->GetSizer()) RoomForBoxLabels(sizer);
  for (wxWindow* child : window->GetChildren())
    if (!child->IsTopLevel()) RoomForBoxLabelsIn(child);
}

void LayOutAll(wxWindow* window) {
  if (window->GetSizer()) window->Layout();
  for (wxWindow* child : window->GetChildren())
    if (!child->IsTopLevel()) LayOutAll(child);
}

}  // namespace

void FitToContents(wxDialog* dialog) {
  AlignLabelColumns(dialog);
  RoomForBoxLabelsIn(dialog);
  GrowMinimums(dialog);
  if (wxSizer* sizer = dialog->GetSizer()) sizer->SetSizeHints(dialog);
  LayOutAll(dialog);
  dialog->Centre();
}
