#include "frame/ScreenReaderNames.h"

#include <gtk/gtk.h>
#include <wx/intl.h>
#include <wx/window.h>

#include <map>

#include "dial/DialEntry.h"

namespace {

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

void SetName(GtkWidget* widget, const wxString& name) {
  if (!widget) return;
  if (AtkObject* accessible = gtk_widget_get_accessible(widget))
    atk_object_set_name(accessible, name.utf8_str());
}

void Name(wxWindow& control, const wxString& name) {
  GtkWidget* widget = control.GetHandle();
  SetName(widget, name);
  // A combo box with an entry is read through the entry.
  if (widget && GTK_IS_COMBO_BOX(widget) && gtk_combo_box_get_has_entry(GTK_COMBO_BOX(widget)))
    SetName(gtk_bin_get_child(GTK_BIN(widget)), name);
}

}  // namespace

wxString ScreenReaderName(const wxString& name, const wxString& label) {
  const int key = OneTouchNumber(name);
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
    if (!name.empty()) Name(*child, name);
    if (!child->GetChildren().empty()) NameForScreenReaders(*child);
  }
}
