// The application icon, drawn once in rc/icon/kalvane.svg and embedded in
// the program at the sizes desktops ask for, so that the window shows it
// also where the icon is not installed (the build tree).
#pragma once

#include <wx/iconbndl.h>
#include <wx/string.h>

#include <cstddef>
#include <vector>

// The themed name of the installed icon (hicolor), for the tray and
// notifications, which name icons rather than send them.
inline constexpr char kAppIconName[] = "kalvane";

struct AppIconImage {
  int size;  // width and height in pixels
  const unsigned char* png;
  std::size_t bytes;
};

const std::vector<AppIconImage>& AppIconImages();

// Every embedded size, for wxTopLevelWindow::SetIcons.
wxIconBundle AppIcons();

// Makes the icon every window's default, dialogs shown before or without
// the main window included; where the icon theme lacks kAppIconName (a
// program not installed), adds the theme folder beside the program to the
// toolkit's icon search path.
void UseAppIconForEveryWindow();

// That folder ("icons" beside the program, as the build leaves it), for the
// tray to hand on; empty when the installed theme has the icon.
wxString AppIconThemePath();

// The embedded size nearest to `size`, scaled to it when none matches.
wxIcon AppIcon(int size);
