// Follows the engine's call-state events per appearance and tells what they
// mean for the desktop: a call that starts ringing here, one that was
// answered, one that ended, one that was missed.
#pragma once

#include <wx/string.h>

#include <vector>

#include "iaxc.h"

struct CallChange {
  enum Kind { None, Ringing, Answered, Ended, Missed };
  Kind kind = None;
  int callNo = -1;
  wxString name;
  wxString number;
  bool intercom = false;
};

class CallWatch {
 public:
  explicit CallWatch(int nCalls);

  CallChange OnState(const iaxc_ev_call_state& call);
  // The user or Do Not Disturb refused this ringing call: its end is no
  // missed call.
  void Refused(int callNo);
  bool AnyActive() const;
  bool AnyRinging() const;
  // Answered and not on hold here: digits typed go to it as DTMF.
  bool Talking(int callNo) const;

 private:
  struct Appearance {
    bool active = false;
    bool ringingIn = false;
    bool refused = false;
    bool complete = false;
    wxString name;
    wxString number;
  };
  std::vector<Appearance> calls_;
};
