// The StatusNotifierItem of current desktops, with its GTK menu.
#pragma once

#include "desktop/TrayIcon.h"

struct _AppIndicator;
struct _GtkWidget;

class IndicatorTray : public TrayIcon {
 public:
  explicit IndicatorTray(TrayActions actions);
  ~IndicatorTray() override;
  IndicatorTray(const IndicatorTray&) = delete;
  IndicatorTray& operator=(const IndicatorTray&) = delete;

  void Show(const TrayStatus& status) override;
  const char* Kind() const override { return "StatusNotifierItem"; }

  // For the menu's signal handlers.
  const TrayActions& Actions() const { return actions_; }
  // The GTK menu that the item exports.
  _GtkWidget* Menu() const { return menu_; }

 private:
  TrayActions actions_;
  _AppIndicator* indicator_ = nullptr;
  _GtkWidget* menu_ = nullptr;
  _GtkWidget* dnd_ = nullptr;
  unsigned long dndHandler_ = 0;
};
