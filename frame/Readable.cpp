#include "frame/Readable.h"

#include <wx/anybutton.h>
#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>

#include <algorithm>

#include "calls/RowState.h"

namespace {

// The status bar's own padding around a field's text, and the size grip
// that the last field shares its room with.
constexpr int kFieldPadding = 20;
constexpr int kGripWidth = 24;
constexpr int kMarkPadding = 10;  // a mark alone needs less than a word
// A button's frame and padding around its label.
constexpr int kButtonPadding = 20;

}  // namespace

void GiveControlsTheirSize(wxWindow* parent) {
  for (wxWindow* child : parent->GetChildren()) {
    GiveControlsTheirSize(child);
    // A translated label can be longer than the English the layout was
    // drawn for: its button widens to show it whole (toggle buttons too:
    // Speaker and Mute).
    if (auto* button = dynamic_cast<wxAnyButton*>(child);
        button && !button->GetLabelText().empty()) {
      int needed = button->GetTextExtent(button->GetLabelText()).x + kButtonPadding;
      // The Dial button says Answer while a call rings.
      if (button->GetName() == "Dial")
        needed = std::max(needed, button->GetTextExtent(_("Answer")).x + kButtonPadding);
      // Hold says Resume while the selected call is held.
      if (button->GetName() == "Hold")
        for (bool held : {false, true})
          needed =
              std::max(needed, button->GetTextExtent(calls::HoldLabel(held)).x + kButtonPadding);
      const wxSize min = button->GetMinSize();
      if (min.x < needed) button->SetMinSize(wxSize(needed, min.y));
      continue;
    }
    // A GTK3 slider set smaller than its trough and knob draws nothing.
    if (!dynamic_cast<wxStaticText*>(child) && !dynamic_cast<wxSlider*>(child)) continue;
    const wxSize best = child->GetBestSize();
    const wxSize min = child->GetMinSize();
    if (min.x >= best.x && min.y >= best.y) continue;
    child->SetMinSize(wxSize(std::max(min.x, best.x), std::max(min.y, best.y)));
  }
}

void FitStatusFields(wxFrame& frame) {
  wxStatusBar* bar = frame.GetStatusBar();
  if (!bar) return;
  int field1 = 60;
  for (const wxString& text : {_("MUTE"), _("TALK"), _("MUTED")})
    field1 = std::max(field1, bar->GetTextExtent(text).x + kFieldPadding + kGripWidth);
  // The registration's mark and the start of its words; the rest shows on
  // hover.
  int field2 = 0;
  for (const wxString& mark : {wxString(L"\u2713"), wxString(L"\u2717")})
    field2 = std::max(field2, bar->GetTextExtent(mark).x + kMarkPadding + kGripWidth);
  const int widths[] = {-1, field1, field2};
  frame.SetStatusWidths(3, widths);
}
