// How directory entries read: the Ring Tone column shows a file name only.
#pragma once

#include <wx/string.h>

// The part of a ring-tone path after its last '/'; the whole value without one.
wxString RingToneColumn(const wxString& path);
