/*
 * Puts a call status on a desktop indicator and turns clicks in its GTK menu into the program's
 * actions. The constructor builds the menu once and hands it to the indicator; after that, Show
 * only updates the icon, title, label and check item in place. The menu's signals carry the tray
 * object as their data, and their handlers queue the matching action on the application instead of
 * running it. The check item both takes input and displays state, so Show has to silence its
 * handler while setting it.
 */
#ifdef KALVANE_HAVE_APPINDICATOR
#include "desktop/IndicatorTray.h"

#include <libayatana-appindicator/app-indicator.h>
#include <wx/app.h>
#include <wx/intl.h>

#include <string>

#include "app/Utf8.h"
#include "rc/AppIcon.h"

namespace {

IndicatorTray* TrayOf(gpointer data) { return static_cast<IndicatorTray*>(data); }

// Menu work happens after the menu's signal, on the toolkit's own turn.
void Later(const std::function<void()>& f) {
  if (f && wxTheApp) wxTheApp->CallAfter(f);
}

void OnShow(GtkMenuItem*, gpointer data) { Later(TrayOf(data)->Actions().showWindow); }
void OnQuit(GtkMenuItem*, gpointer data) { Later(TrayOf(data)->Actions().quit); }
void OnDnd(GtkCheckMenuItem* item, gpointer data) {
  // Read now, because the item may have changed by the time the queued call runs.
  const bool on = gtk_check_menu_item_get_active(item);
  const auto& set = TrayOf(data)->Actions().setDnd;
  // The lambda holds copies of the action and the new state, so it needs neither the item nor the
  // tray when it runs.
  if (set && wxTheApp) wxTheApp->CallAfter([set, on] { set(on); });
}

GtkWidget* AddItem(GtkWidget* menu, GtkWidget* item) {
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

}  // namespace

IndicatorTray::IndicatorTray(TrayActions actions) : actions_(std::move(actions)) {
  indicator_ = app_indicator_new("kalvane", "user-offline", APP_INDICATOR_CATEGORY_COMMUNICATIONS);
  const wxString themePath = AppIconThemePath();  // the icon of a program not installed
  if (!themePath.empty()) app_indicator_set_icon_theme_path(indicator_, themePath.utf8_str());
  menu_ = gtk_menu_new();
  // A new widget's reference is floating. Sinking it makes it ours, so menu_ stays valid until the
  // destructor gives it back.
  g_object_ref_sink(menu_);
  GtkWidget* show =
      AddItem(menu_, gtk_menu_item_new_with_label(wxString(_("Show window")).utf8_str()));
  g_signal_connect(show, "activate", G_CALLBACK(OnShow), this);
  dnd_ =
      AddItem(menu_, gtk_check_menu_item_new_with_label(wxString(_("Do Not Disturb")).utf8_str()));
  // The id is kept so that Show can block exactly this handler.
  dndHandler_ = g_signal_connect(dnd_, "toggled", G_CALLBACK(OnDnd), this);
  AddItem(menu_, gtk_separator_menu_item_new());
  GtkWidget* quit = AddItem(menu_, gtk_menu_item_new_with_label(wxString(_("Quit")).utf8_str()));
  g_signal_connect(quit, "activate", G_CALLBACK(OnQuit), this);
  gtk_widget_show_all(menu_);
  app_indicator_set_menu(indicator_, GTK_MENU(menu_));
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

IndicatorTray::~IndicatorTray() {
  // The item leaves the bus with the indicator; the menu's handlers point
  // to this object, so they go first.
  g_signal_handlers_disconnect_by_data(menu_, this);
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu_));
  // The handlers were connected to the items, not to the menu itself, so each child is visited;
  // one without handlers, such as the separator, is left as it is.
  for (GList* i = items; i; i = i->next) g_signal_handlers_disconnect_by_data(i->data, this);
  // Only the list is ours to free; the items belong to the menu.
  g_list_free(items);
  g_object_unref(indicator_);
  gtk_widget_destroy(menu_);
  g_object_unref(menu_);
}

void IndicatorTray::Show(const TrayStatus& status) {
  const TrayLook look = LookFor(status);
  const std::string text = utf8::Encode(look.text);
  app_indicator_set_icon_full(indicator_, look.icon.utf8_str(), text.c_str());
  // In the attention status the indicator shows this second icon, so both are kept the same.
  app_indicator_set_attention_icon_full(indicator_, look.icon.utf8_str(), text.c_str());
  app_indicator_set_title(indicator_, text.c_str());
  // With none missed the label is empty; with 3 it reads "3". The "99" below is only a guide to
  // the width to reserve.
  const wxString label = status.missed > 0 ? wxString::Format("%d", status.missed) : wxString();
  app_indicator_set_label(indicator_, utf8::Encode(label).c_str(), "99");
  app_indicator_set_status(
      indicator_, look.attention ? APP_INDICATOR_STATUS_ATTENTION : APP_INDICATOR_STATUS_ACTIVE);
  // Setting the item emits "toggled" when its state changes. Unblocked, that would queue setDnd as
  // if the user had clicked.
  g_signal_handler_block(dnd_, dndHandler_);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(dnd_), status.dnd);
  g_signal_handler_unblock(dnd_, dndHandler_);
}
#endif
