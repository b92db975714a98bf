/*
 * Measures the account name, host, user name and password in UTF-8 bytes rather than characters,
 * and returns a message for the first one over its limit.
 */
#include "accounts/AccountLimits.h"

#include <wx/intl.h>

#include "app/Utf8.h"

namespace {

size_t Utf8Bytes(const wxString& s) { return utf8::Encode(s).size(); }

}  // namespace

wxString AccountTooLong(const wxString& name, const wxString& host, const wxString& user,
                        const wxString& password) {
  // A name of exactly the limit still passes.
  if (Utf8Bytes(name) > kMaxAccountNameBytes)
    return wxString::Format(_("The account name is too long: at most %d bytes in UTF-8 (one for "
                              "each plain letter or digit)."),
                            int(kMaxAccountNameBytes));
  // The order of the rows decides which field is named when several are too long.
  const struct {
    const wxString& value;
    wxString what;
  } fields[] = {{host, _("host")}, {user, _("user name")}, {password, _("password")}};
  for (const auto& f : fields)
    if (Utf8Bytes(f.value) > kMaxAccountFieldBytes)
      return wxString::Format(
          _("The %s is too long: at most %d bytes in UTF-8 (one for each plain letter or digit)."),
          f.what, int(kMaxAccountFieldBytes));
  return wxString();
}
