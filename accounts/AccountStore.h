// What happens around an account that is renamed or removed: its old
// registration ends, and the default account (in this run and in the
// settings) follows it or moves to another account.
#pragma once

#include <wx/fileconf.h>
#include <wx/string.h>

// A name the account editor may save under: not empty and without "/",
// which separates the account from the number in the Extension box.
wxString AccountNameProblem(const wxString& name);

// Whether an account of that name exists (letter case aside, as the settings
// store matches group names).
bool AccountExists(wxFileConfig& config, const wxString& name);

// The account `from` is now called `to`: the old group goes, its
// registration ends and the default account follows. The caller has written
// the new group already and commits `config`.
void RenameAccount(wxFileConfig& config, const wxString& from, const wxString& to);

// The account `name` is gone: its registration ends and, if it was the
// default, another account (the first in order) becomes the default, or none.
// Returns what the user should be told; "" when the default did not change.
wxString ForgetAccount(wxFileConfig& config, const wxString& name);
