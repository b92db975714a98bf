// The toolkit's own checks (wxASSERT and friends, also inside the library)
// in the program as shipped: a failed one is written to the log (stderr),
// never shown in a modal box, whose buttons both end the program and which
// holds every call behind it.
#pragma once

#include <wx/string.h>

// Installs the handler below for the rest of the run.
void SendToolkitAssertionsToLog();

// Writes one failed check to stderr; after kMaxLoggedAssertions only a
// count is kept, so a flood of them cannot fill the disk.
void LogToolkitAssertion(const wxString& file, int line, const wxString& func, const wxString& cond,
                         const wxString& msg);

constexpr int kMaxLoggedAssertions = 50;
// Failed checks seen so far in this run.
int ToolkitAssertions();
