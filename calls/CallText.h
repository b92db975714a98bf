// The call list's texts for an engine call-state event, as plain functions.
#pragma once

#include <wx/string.h>

#include "iaxc.h"

// A text field of an engine event (UTF-8, at most kMaxFieldBytes).
wxString CallField(const char (&text)[IAXC_EVENT_BUFSIZ]);

// The name of an IAX2 audio format bit; "" for 0 or any unknown value.
wxString GetCodecName(int format);

// The Remote cell: the host or caller name, the number in angle brackets and
// the codec in square brackets, then "encrypted" for an encrypted call (the
// row's lock image says it too). Never shows the user name or password that an
// outgoing call's dial string carries.
wxString RemoteText(const iaxc_ev_call_state& call);

// Whether a caller who is not in the Phone Book may be learned as a new entry
// named `name`: it must be a plain entry name without control characters,
// and no entry may exist whose name differs from it only in letter case
// (the store would overwrite it).
// `existsIgnoringCase` tells whether an entry of that name exists in any case.
bool MayLearnCaller(const wxString& name, bool existsIgnoringCase);

// An intercom call opens by itself when the caller dialled the configured
// intercom password in the "intercom" context.
bool IsIntercomAnswer(const iaxc_ev_call_state& call, const wxString& intercomPass);
