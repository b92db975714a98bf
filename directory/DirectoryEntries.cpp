/*
 * Cuts a ring-tone path such as "tones/bell.raw" to "bell.raw".
 */
#include "directory/DirectoryEntries.h"

wxString RingToneColumn(const wxString& path) { return path.AfterLast('/'); }
