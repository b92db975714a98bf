// How directory entries read: the Ring Tone column shows a file name only,
// and a One Touch extension in double quotes names a Phone Book entry.
#pragma once

#include <wx/string.h>

// The part of a ring-tone path after its last '/'; the whole value without one.
wxString RingToneColumn(const wxString& path);

// True when a One Touch extension refers to a Phone Book entry; `name` then
// holds the text between the first and last characters.
bool PhoneBookReference(const wxString& extension, wxString* name);
