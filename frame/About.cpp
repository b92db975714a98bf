/*
 * Fills the toolkit's about dialog with fixed texts, the program's version constant and the
 * version that the engine library reports, and shows it.
 */
#include "frame/About.h"

#include <wx/intl.h>

#include "app/Utf8.h"
#include "iaxc.h"
#include "kalvane_version.h"
#include "rc/AppIcon.h"

wxAboutDialogInfo AboutKalvane(const wxString& engineVersion) {
  wxAboutDialogInfo info;
  info.SetName("Kalvane");
  info.SetVersion(KALVANE_VERSION);
  // An empty engine version appears as the translated word for unknown.
  info.SetDescription(
      wxString::Format(_("A softphone for IAX2 telephone servers.\nIAX2 engine: %s"),
                       engineVersion.empty() ? wxString(_("unknown")) : engineVersion));
  info.SetCopyright(_("Copyright 2027 The Kalvane developers"));
  info.SetLicence(
      _("Kalvane is free software: you can redistribute it and/or modify it under the terms of "
        "the GNU General Public License as published by the Free Software Foundation, either "
        "version 3 of the License, or (at your option) any later version.\n\n"
        "Kalvane is distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY; "
        "without even the implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR "
        "PURPOSE. See the GNU General Public License for more details."));
  info.SetWebSite("https://kalvane.org/");
  info.SetIcon(AppIcon(128));
  return info;
}

void ShowAbout(wxWindow* parent) {
  char version[IAXC_EVENT_BUFSIZ] = {};
  iaxc_version(version);
  // iaxc_version() is not told the buffer's size. The last byte is set to zero so that decoding
  // ends within the buffer, even if the text fills it.
  version[sizeof version - 1] = '\0';
  wxAboutBox(AboutKalvane(utf8::Decode(version)), parent);
}
