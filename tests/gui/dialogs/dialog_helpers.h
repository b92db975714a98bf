// What the dialogs leave in the settings file and push to the engine test
// double, and how their buttons stand.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/fileconf.h>
#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <memory>
#include <string>
#include <vector>

#include "dialogs/ButtonState.h"
#include "drive.h"
#include "gui/harness.h"

namespace dialogs_test {

// What the three buttons of a page show.
inline ButtonState ButtonsOf(wxWindow* dialog, const char* save, const char* apply,
                             const char* close) {
  ButtonState s;
  s.saveEnabled = Control<wxButton>(dialog, save)->IsEnabled();
  s.applyEnabled = Control<wxButton>(dialog, apply)->IsEnabled();
  const wxString label = Control<wxButton>(dialog, close)->GetLabelText();
  EXPECT_TRUE(label == "Done" || label == "Cancel") << label;
  s.closeSaysCancel = label == "Cancel";
  return s;
}

inline std::string Describe(const ButtonState& s) {
  return std::string("Save ") + (s.saveEnabled ? "on" : "off") + ", Apply " +
         (s.applyEnabled ? "on" : "off") + ", " + (s.closeSaysCancel ? "Cancel" : "Done");
}

const ButtonState kUnchanged{false, false, false};
const ButtonState kChanged{true, true, true};
const ButtonState kApplied{true, false, false};

// A settings object over the user's file alone, read as it is on disk now.
inline std::unique_ptr<wxFileConfig> SettingsOnDisk() {
  return std::make_unique<wxFileConfig>("", "", harness::SettingsPath(), "",
                                        wxCONFIG_USE_LOCAL_FILE, wxConvUTF8);
}

inline std::vector<wxString> Column(wxListCtrl* list, int column) {
  std::vector<wxString> cells;
  for (long row = 0; row < list->GetItemCount(); ++row) {
    wxListItem item;
    item.SetId(row);
    item.SetColumn(column);
    item.SetMask(wxLIST_MASK_TEXT);
    list->GetItem(item);
    cells.push_back(item.GetText());
  }
  return cells;
}

// Whether a file chooser shows the files of its folder: its file list has
// its model (set once the folder has been read, or has been read for a while).
inline bool ListsItsFolder(GtkWidget* widget) {
  if (GTK_IS_TREE_VIEW(widget)) {
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(widget));
    return model && g_str_equal(G_OBJECT_TYPE_NAME(model), "GtkFileSystemModel");
  }
  if (!GTK_IS_CONTAINER(widget)) return false;
  bool found = false;
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) {
        bool* seen = static_cast<bool*>(data);
        if (!*seen) *seen = ListsItsFolder(child);
      },
      &found);
  return found;
}

// Lets the next file dialog show for real and picks `path` in it as a user
// would, then presses its Open button. Gives up (Cancel) after about ten
// seconds if the chooser never takes the file.
inline void ChooseInFileDialog(harness::ModalRecorder& modal, const std::string& path) {
  modal.answer = wxID_NONE;  // show it
  modal.onShow = [path](wxDialog* dialog) {
    auto* chooser = dynamic_cast<wxFileDialog*>(dialog);
    if (!chooser) return;
    struct Pick {
      GtkWidget* widget;
      std::string path;
      int ticks;
      bool asked;   // the filename was handed to the chooser
      int settled;  // ticks since the chooser showed the file
    };
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
          auto* pick = static_cast<Pick*>(data);
          GtkFileChooser* files = GTK_FILE_CHOOSER(pick->widget);
          gchar* now = gtk_file_chooser_get_filename(files);
          const bool ready = now && pick->path == now;
          g_free(now);
          if (!ready && ++pick->ticks < 500) {
            // Set the file once, and only once the chooser lists the folder
            // it opened in: before that, choosing a file there sends the
            // chooser to the folder again, which rebuilds the path bar; a
            // button it drops while its icon is still being looked up is
            // freed without cancelling that lookup, and GTK aborts when the
            // lookup completes (a loaded machine is slow to list folders).
            if (!pick->asked && gtk_widget_get_mapped(pick->widget) &&
                ListsItsFolder(pick->widget)) {
              gtk_file_chooser_set_filename(files, pick->path.c_str());
              pick->asked = true;
            }
            return TRUE;
          }
          // Let the path bar's pending lookups finish before the chooser goes.
          if (ready && ++pick->settled < 10) return TRUE;
          gtk_dialog_response(GTK_DIALOG(pick->widget),
                              ready ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
          delete pick;
          return FALSE;
        },
        new Pick{chooser->m_widget, path, 0, false, 0});
  };
}

// Every engine call of that name, as argument lists.
inline std::vector<std::vector<std::string>> Engine(const std::string& function) {
  return harness::ArgsOf(function);
}

}  // namespace dialogs_test
