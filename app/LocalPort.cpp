/*
 * Reads the local UDP port from the settings and words the notice shown when another port had to
 * be used.
 */
#include "app/LocalPort.h"

#include <wx/config.h>
#include <wx/intl.h>

namespace {
constexpr const char* kKey = "/Prefs/LocalPort";
}

LocalPortSetting ReadLocalPort(const wxConfigBase& config) {
  LocalPortSetting setting;
  if (!config.HasEntry(kKey)) return setting;
  // Blanks around the number are tolerated, but ToLong refuses trailing text: " 4569 " is
  // accepted, "4569x" and an empty entry are reported as a problem.
  const wxString text = config.Read(kKey, wxString()).Trim().Trim(false);
  long port = -1;
  if (text.ToLong(&port) && port >= 0 && port <= 65535) {
    setting.port = port;
    setting.stored = true;
    return setting;
  }
  setting.problem = wxString::Format(
      _("The local port setting \"%s\" is not a port number from 0 to 65535; using port %ld."),
      text.Left(40), kDefaultLocalPort);
  return setting;
}

wxString PortFallbackNotice(long wanted, int used) {
  // A wanted port of 0 names no particular port, so there is nothing to miss.
  if (wanted == 0 || used == 0 || wanted == used) return wxString();
  return wxString::Format(
      _("UDP port %ld is in use by another program, so Kalvane uses port %d instead. A "
        "firewall that lets only port %ld through will block calls; choose another port "
        "under Preferences, Misc, or end the other program and start Kalvane again."),
      wanted, used, wanted);
}
