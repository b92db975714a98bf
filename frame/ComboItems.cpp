#include "frame/ComboItems.h"

#include <gtk/gtk.h>

#include <vector>

#include "app/Utf8.h"

namespace {

// A new store of the same columns, filled before anyone watches it; the
// toolkit's Set() inserts row by row into the watched one.
bool SetNativeItems(wxComboBox* box, const wxArrayString& items, size_t count) {
  GtkWidget* widget = box->GetHandle();
  if (!widget || !GTK_IS_COMBO_BOX(widget) || box->HasFlag(wxCB_SORT)) return false;
  GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(widget));
  if (!model || !GTK_IS_LIST_STORE(model)) return false;
  const gint columns = gtk_tree_model_get_n_columns(model);
  std::vector<GType> types(static_cast<size_t>(columns));
  for (gint c = 0; c < columns; ++c)
    types[static_cast<size_t>(c)] = gtk_tree_model_get_column_type(model, c);
  GtkListStore* store = gtk_list_store_newv(columns, types.data());
  for (size_t i = 0; i < count; ++i) {
    gtk_list_store_insert_with_values(store, nullptr, -1, 0, utf8::Encode(items[i]).c_str(), -1);
  }
  gtk_combo_box_set_model(GTK_COMBO_BOX(widget), GTK_TREE_MODEL(store));
  g_object_unref(store);  // the combo box holds it now
  return true;
}

// Completion from every item, set on the box's entry directly. The
// toolkit's own AutoComplete() takes any grab on the screen while the box
// has the focus (a modal dialog opening) for its completion popup, clears
// the box's wxTE_PROCESS_ENTER for that time and, when two such grabs come
// in a row, never gives it back: Enter then dialled nothing after any dialog.
void SetNativeCompletion(wxComboBox* box, const wxArrayString& items) {
  GtkWidget* widget = box->GetHandle();
  if (!widget || !GTK_IS_COMBO_BOX(widget)) return;
  GtkWidget* entry = gtk_bin_get_child(GTK_BIN(widget));
  if (!entry || !GTK_IS_ENTRY(entry)) return;
  GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
  for (const wxString& item : items)
    gtk_list_store_insert_with_values(store, nullptr, -1, 0, item.utf8_str().data(), -1);
  GtkEntryCompletion* completion = gtk_entry_get_completion(GTK_ENTRY(entry));
  if (!completion) {
    completion = gtk_entry_completion_new();
    gtk_entry_completion_set_text_column(completion, 0);
    gtk_entry_completion_set_minimum_key_length(completion, 1);
    gtk_entry_set_completion(GTK_ENTRY(entry), completion);
    g_object_unref(completion);  // the entry holds it
  }
  gtk_entry_completion_set_model(completion, GTK_TREE_MODEL(store));
  g_object_unref(store);  // the completion holds it
}

}  // namespace

void SetComboItems(wxComboBox* box, const wxArrayString& items) {
  if (!box) return;
  const size_t listed = std::min(items.size(), kMaxListed);
  if (!SetNativeItems(box, items, listed)) {
    box->Set(wxArrayString(listed, items.begin()));
  }
  SetNativeCompletion(box, items);
}
