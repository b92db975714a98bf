// Which hosts a call may go to. A host is a name with at least one letter,
// an IPv4 dotted quad or an IPv6 literal, each with an optional port; a bare
// number ("600", which a resolver reads as 0.0.2.88) is none, and neither is
// an address of "this network" (0.0.0.0/8), a multicast or the broadcast
// address.
#pragma once

#include <wx/string.h>

bool IsDialableHost(const wxString& host);
