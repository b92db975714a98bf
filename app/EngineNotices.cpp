/*
 * Recognises an English notice by trying it against a list of forms and rebuilds it from the
 * translated form. TranslateEngineNotice takes the first form that Match accepts; Match cuts out
 * the variable parts, and Fill puts them into the translation. The order of kForms therefore
 * matters: "Cannot call %s: %s" also fits the more specific "Cannot call %s: ..." texts and has to
 * stay below them. A text that fits no form is returned unchanged.
 */
#include "app/EngineNotices.h"

#include <wx/intl.h>

#include <vector>

namespace {

// The engine's forms; each %s stands for a part of its text (a host, a
// device, a reason) that is kept as it came.
const char* const kForms[] = {
    wxTRANSLATE("Audio runs on the silent null device"),
    wxTRANSLATE("The sound device cannot start"),
    wxTRANSLATE("%s: running without sound"),
    wxTRANSLATE("Cannot open the audio"),
    wxTRANSLATE("The sound server is back; sound returns"),
    wxTRANSLATE("The sound server has gone; the call goes on without sound until it returns"),
    wxTRANSLATE("The microphone sends sound again"),
    wxTRANSLATE("The microphone sends nothing; the call goes on without it until it does"),
    wxTRANSLATE("The sound device has stopped; audio continues without it"),
    wxTRANSLATE("The sound device works again"),
    wxTRANSLATE("%s; wideband audio is converted from the old rate"),
    wxTRANSLATE("Sound latency: microphone %s ms, speaker %s ms"),
    wxTRANSLATE("%s \"%s\" back in use"),
    wxTRANSLATE("%s \"%s\" gone; now on the default"),
    wxTRANSLATE("Cannot open the UDP socket: %s"),
    wxTRANSLATE("UDP port %s is in use; using port %s"),
    wxTRANSLATE("None of the allowed codecs is available; offering every codec this engine has"),
    wxTRANSLATE(
        "The preferred codec (%s) is not among the allowed codecs; %s is preferred instead"),
    wxTRANSLATE(
        "The preferred codec (%s) is not one this engine can code; %s is preferred instead"),
    wxTRANSLATE("Cannot call: the dial string is longer than %s characters"),
    wxTRANSLATE("Cannot call: the dial string names no host"),
    wxTRANSLATE("Cannot call: every call number is in use; try again in a minute"),
    wxTRANSLATE("Cannot call %s: no call can go to that address"),
    wxTRANSLATE("Cannot call %s: it names no address a call can go to"),
    wxTRANSLATE("Cannot call %s: %s"),
    wxTRANSLATE("host not found: %s"),
    wxTRANSLATE("No free call appearances"),
    wxTRANSLATE("Cannot register %s: %s"),
    wxTRANSLATE("Cannot set the security of %s: %s"),
    wxTRANSLATE("Incoming call from %s refused: no free call appearance"),
    wxTRANSLATE("Refused a call from %s: %s"),
    wxTRANSLATE("Call failed: the server sent it elsewhere %s times in a row; not following any "
                "more"),
    wxTRANSLATE("Call ended: %s"),
    wxTRANSLATE("The network changed; registering %s again"),
    wxTRANSLATE("The computer woke up; registering again"),
    wxTRANSLATE("Network changes are noticed only at the next refresh (%s)"),
    wxTRANSLATE("%s no longer resolves (%s); still using its last address %s"),
};

// The device roles the sound server's notices name.
const char* const kParts[] = {wxTRANSLATE("Microphone"), wxTRANSLATE("Speaker"),
                              wxTRANSLATE("Ring device")};

// The parts of text that fill the form's %s, or false when it does not
// have the form. The form's fixed pieces are found in order; a part is
// never empty.
bool Match(const wxString& form, const wxString& text, std::vector<wxString>* parts) {
  // The form is split at each "%s", so n placeholders give n + 1 fixed pieces, some of them
  // possibly empty. "UDP port %s is in use; using port %s" gives "UDP port ", " is in use; using
  // port " and "".
  std::vector<wxString> fixed;
  wxString rest = form;
  for (int at = rest.Find("%s"); at != wxNOT_FOUND; at = rest.Find("%s")) {
    fixed.push_back(rest.Left(at));
    rest = rest.Mid(at + 2);
  }
  fixed.push_back(rest);
  if (!text.StartsWith(fixed.front())) return false;
  size_t pos = fixed.front().length();
  parts->clear();
  for (size_t i = 1; i < fixed.size(); ++i) {
    // The last piece is tied to the end of the text, so the last part takes everything up to it:
    // "Cannot call a: b: c" against "Cannot call %s: %s" gives "a" and "b: c".
    const bool last = i + 1 == fixed.size();
    size_t end;
    if (last) {
      // The length check leaves at least one character for the part and keeps the closing piece
      // from overlapping what has already been matched.
      if (!text.EndsWith(fixed[i]) || text.length() < pos + fixed[i].length() + 1) return false;
      end = text.length() - fixed[i].length();
    } else {
      // Searching from pos + 1 keeps the part from being empty. In "UDP port 4569 is in use; using
      // port 4570" pos is 9 and the next piece is found at 13, so the part is "4569".
      end = text.find(fixed[i], pos + 1);
      if (end == wxString::npos) return false;
    }
    parts->push_back(text.substr(pos, end - pos));
    pos = end + fixed[i].length();
  }
  // A form without "%s" never enters the loop and has matched only a prefix so far; the text must
  // also end there.
  return fixed.size() > 1 || text.length() == pos;
}

// Parts go in by position, so a translation must keep the placeholders in the order of the English
// form. Only the translation is searched for "%s"; one inside a part stays as it is.
wxString Fill(const wxString& translation, const std::vector<wxString>& parts) {
  wxString out;
  size_t next = 0;
  wxString rest = translation;
  for (int at = rest.Find("%s"); at != wxNOT_FOUND; at = rest.Find("%s")) {
    out += rest.Left(at);
    if (next < parts.size()) out += parts[next++];
    rest = rest.Mid(at + 2);
  }
  return out + rest;
}

}  // namespace

wxString TranslateEngineNotice(const wxString& text) {
  std::vector<wxString> parts;
  for (const char* form : kForms) {
    if (!Match(form, text, &parts)) continue;
    // Only a part that is exactly a role name is translated.
    for (wxString& part : parts)
      for (const char* known : kParts)
        if (part == known) part = wxGetTranslation(known);
    return Fill(wxGetTranslation(form), parts);
  }
  return text;
}
