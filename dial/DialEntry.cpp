/*
 * Interprets button names and typed text without touching the settings: Phone Book access comes in
 * as a callback, called only with names that passed IsPlainEntryName.
 */
#include "dial/DialEntry.h"

bool IsPlainEntryName(const wxString& name) {
  return !name.empty() && name != "." && name != ".." && !name.Contains("/");
}

wxString ResolveOneTouch(const wxString& extension, const PhoneBookLookup& phoneBook) {
  if (!extension.StartsWith("\"")) return extension;
  // For "Bob" with its quotes the length is 5 and Mid(1, 3) gives Bob; a lone quote takes the
  // empty branch, since 1 - 2 would wrap around in the unsigned length.
  const wxString name =
      extension.length() < 2 ? wxString() : extension.Mid(1, extension.length() - 2);
  return IsPlainEntryName(name) ? phoneBook(name) : wxString();
}

wxString ResolveDialEntry(const wxString& text, const PhoneBookLookup& phoneBook) {
  const wxString extension = IsPlainEntryName(text) ? phoneBook(text) : wxString();
  return extension.empty() ? text : extension;
}

char KeypadDigit(const wxString& buttonName) {
  if (buttonName == "KPSTAR") return '*';
  if (buttonName == "KPPOUND") return '#';
  if (buttonName.length() == 3 && buttonName.StartsWith("KP") && buttonName[2] >= '0' &&
      buttonName[2] <= '9')
    return static_cast<char>(buttonName[2].GetValue());
  return 0;
}

int OneTouchNumber(const wxString& buttonName) {
  if (buttonName.empty() || buttonName.length() > 2) return -1;
  // Rejecting a leading zero leaves one spelling per button: "7" is valid, "07" is not.
  if (buttonName.length() == 2 && buttonName[0] == '0') return -1;
  int n = 0;
  for (wxUniChar c : buttonName) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + static_cast<int>(c.GetValue() - '0');
  }
  return n < kOneTouchButtons ? n : -1;
}
