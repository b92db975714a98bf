#include "dialogs/FieldLabels.h"

#include <gtk/gtk.h>
#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/control.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/window.h>

namespace {

// The widget that takes the focus and is read: an editable combo box is
// read through its entry.
GtkWidget* ReadWidget(const wxWindow& control) {
  GtkWidget* widget = control.GetHandle();
  if (widget && GTK_IS_COMBO_BOX(widget) && gtk_combo_box_get_has_entry(GTK_COMBO_BOX(widget)))
    return gtk_bin_get_child(GTK_BIN(widget));
  return widget;
}

void NameWidget(GtkWidget* widget, const wxString& name) {
  if (!widget) return;
  if (AtkObject* accessible = gtk_widget_get_accessible(widget))
    atk_object_set_name(accessible, name.utf8_str());
}

// An input that a label before it names: fields always, a check box or
// radio button only when it has no text of its own.
bool NamedByLabel(const wxWindow& w) {
  if (dynamic_cast<const wxCheckBox*>(&w) || dynamic_cast<const wxRadioButton*>(&w))
    return w.GetLabel().empty();
  return dynamic_cast<const wxTextCtrl*>(&w) || dynamic_cast<const wxComboBox*>(&w) ||
         dynamic_cast<const wxChoice*>(&w) || dynamic_cast<const wxSpinCtrl*>(&w) ||
         dynamic_cast<const wxSlider*>(&w);
}

void Tie(wxStaticText& label, wxWindow& field) {
  const wxString name = LabelAsName(label.GetLabel());
  if (name.empty()) return;
  SetAccessibleName(field, name);
  GtkWidget* target = ReadWidget(field);
  if (GTK_IS_LABEL(label.GetHandle()) && target)
    gtk_label_set_mnemonic_widget(GTK_LABEL(label.GetHandle()), target);
}

}  // namespace

void SetAccessibleName(wxWindow& control, const wxString& name) {
  NameWidget(control.GetHandle(), name);
  GtkWidget* read = ReadWidget(control);
  if (read != control.GetHandle()) NameWidget(read, name);
}

wxString AccessibleName(const wxWindow& control) {
  GtkWidget* widget = ReadWidget(control);
  AtkObject* accessible = widget ? gtk_widget_get_accessible(widget) : nullptr;
  const char* name = accessible ? atk_object_get_name(accessible) : nullptr;
  return name ? wxString::FromUTF8(name) : wxString();
}

wxString LabelAsName(const wxString& label) {
  wxString name = wxControl::RemoveMnemonics(label).Strip(wxString::both);
  if (name.EndsWith(":")) name.RemoveLast();
  return name.Strip(wxString::trailing);
}

void TieLabelsToFields(wxWindow& top) {
  wxStaticText* pending = nullptr;
  for (wxWindow* child : top.GetChildren()) {
    // A button that shows only an image is named by its tooltip.
    if (dynamic_cast<wxBitmapButton*>(child) && child->GetLabel().empty() &&
        !child->GetToolTipText().empty())
      SetAccessibleName(*child, child->GetToolTipText());
    if (auto* label = dynamic_cast<wxStaticText*>(child)) {
      pending = label;
      continue;
    }
    if (pending && NamedByLabel(*child)) Tie(*pending, *child);
    pending = nullptr;
    TieLabelsToFields(*child);
  }
}
