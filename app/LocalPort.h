// The local UDP port (/Prefs/LocalPort): 4569 unless the user chose
// another, 0 for any free port. The engine takes it at start-up; when the
// port is taken it uses a free one, and the user is told which.
#pragma once

#include <wx/string.h>

class wxConfigBase;

constexpr long kDefaultLocalPort = 4569;

struct LocalPortSetting {
  long port = kDefaultLocalPort;
  bool stored = false;  // the user chose it (the key is in the file)
  wxString problem;     // a stored value that is no port, and what is used instead
};

LocalPortSetting ReadLocalPort(const wxConfigBase& config);

// What to tell the user when the engine uses `used` rather than `wanted`;
// empty when it got what was asked (or any port was fine).
wxString PortFallbackNotice(long wanted, int used);
