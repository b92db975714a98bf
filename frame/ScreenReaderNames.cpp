/*
 * Walks a panel's window tree and gives each control it can name an accessible name, chosen from
 * the control's own name and, for One Touch keys, its current label. Labels must be set before the
 * walk, and a changed label needs a new one.
 */
#include "frame/ScreenReaderNames.h"

#include <wx/intl.h>
#include <wx/window.h>

#include <map>

#include "dial/DialEntry.h"
#include "dialogs/FieldLabels.h"

namespace {

// Translated once, on the first call, so the locale has to be set up before that.
const std::map<wxString, wxString>& FixedNames() {
  static const std::map<wxString, wxString> names{
      {"Extension", _("Extension")},
      {"Account", _("Account")},
      {"Calls", _("Calls")},
      {"Input", _("Microphone level")},
      {"Output", _("Speaker level")},
      {"OutputSlider", _("Speaker volume")},
      {"InputSlider", _("Microphone volume")},
  };
  return names;
}

}  // namespace

wxString ScreenReaderName(const wxString& name, const wxString& label) {
  const int key = OneTouchNumber(name);
  // Key 0 without a label becomes "One Touch key 1, empty".
  if (key >= 0) {
    // Numbered from 1 where people meet them.
    return label.empty() ? wxString::Format(_("One Touch key %d, empty"), key + 1)
                         : wxString::Format(_("One Touch key %d: %s"), key + 1, label);
  }
  if (const char digit = KeypadDigit(name)) return wxString(digit);
  const auto found = FixedNames().find(name);
  return found == FixedNames().end() ? wxString() : found->second;
}

void NameForScreenReaders(wxWindow& panel) {
  for (wxWindow* child : panel.GetChildren()) {
    if (!child) continue;
    const wxString name = ScreenReaderName(child->GetName(), child->GetLabel());
    if (!name.empty()) SetAccessibleName(*child, name);
    if (!child->GetChildren().empty()) NameForScreenReaders(*child);
  }
}
