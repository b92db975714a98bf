// Learning ringing callers into the Phone Book: only a plain number is
// learned (never a host, user or password a caller could make us dial), an
// entry the user made is never touched, and at most kMaxLearned learned
// entries are kept, the oldest going first. Which entries were learned is
// kept in the group /PhoneBookLearned (one subgroup per entry, in learning
// order), which older versions simply ignore.
#pragma once

#include <wx/fileconf.h>
#include <wx/string.h>

#include <cstddef>

inline constexpr size_t kMaxLearned = 1000;

// Digits, "*", "#", "+" and the letters, "-", "_" and "." that extensions
// may hold; never "@", ":", "/", space or control characters.
bool IsLearnableNumber(const wxString& number);

// Learns name -> number when allowed; true when the settings changed (the
// caller flushes them). `existsIgnoringCase`: the phone book already has an
// entry of that name in some letter case.
bool LearnCaller(wxFileConfig& config, const wxString& name, const wxString& number,
                 bool existsIgnoringCase);
