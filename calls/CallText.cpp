#include "calls/CallText.h"

#include <wx/intl.h>

#include "app/CodecTable.h"
#include "app/Utf8.h"
#include "dial/DialEntry.h"

namespace {

wxString AfterLast(const wxString& text, wxUniChar sep) {
  const int at = text.Find(sep, true);
  return at == wxNOT_FOUND ? text : text.Mid(at + 1);
}

}  // namespace

wxString CallField(const char (&text)[IAXC_EVENT_BUFSIZ]) {
  // The engine terminates its fields; a copy that is not stays in bounds.
  std::size_t n = 0;
  while (n < IAXC_EVENT_BUFSIZ && text[n] != '\0') ++n;
  // Bytes that are not UTF-8 are shown as Latin-1 rather than dropped.
  return utf8::FromServer(text, n);
}

wxString GetCodecName(int format) {
  const codec_table::Codec* codec = codec_table::Find(format);
  return codec ? wxString::FromUTF8(codec->shown) : wxString();
}

wxString RemoteText(const iaxc_ev_call_state& call) {
  wxString text = AfterLast(CallField(call.remote_name), '@').BeforeFirst('/');
  wxString remote = CallField(call.remote);
  if (call.state & IAXC_CALL_STATE_OUTGOING) remote = AfterLast(remote, '@');
  if (!remote.empty()) text << " <" << remote << ">";
  const wxString codec = GetCodecName(call.format);
  if (!codec.empty()) text << " [" << codec << "]";
  // The row's lock image shows it at a glance; the word is for the tooltip
  // and screen readers.
  if (call.state & IAXC_CALL_STATE_ENCRYPTED) text << " " << _("encrypted");
  return text;
}

bool MayLearnCaller(const wxString& name, bool existsIgnoringCase) {
  if (!IsPlainEntryName(name) || existsIgnoringCase) return false;
  // Control characters could break the settings file's lines.
  for (wxUniChar c : name)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

bool IsIntercomAnswer(const iaxc_ev_call_state& call, const wxString& intercomPass) {
  // Without the emptiness test, an unset password would equal an empty dialled field and the call
  // would open by itself.
  return CallField(call.local_context) == "intercom" && !intercomPass.empty() &&
         CallField(call.local) == intercomPass;
}
