// Under "If offered", a call can end up unencrypted without anyone asking
// (a server that stopped offering it, or a stripped offer on the way): the
// only sign would be a missing lock. An account whose calls have been
// encrypted before (remembered in the settings as
// /Accounts/<name>/EncryptedBefore) says so once per call when a call of
// it is answered unencrypted.
#pragma once

#include <wx/string.h>

#include "iaxc.h"

namespace calls {

// Fed with every call-state event after the appearance tracker; returns
// the status-bar text for the call, "" when there is nothing to say.
wxString EncryptionNotice(const iaxc_ev_call_state& event);

}  // namespace calls
