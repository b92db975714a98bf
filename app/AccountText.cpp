/*
 * Collects characters into a token until ':' or '@' closes it: "u:p@h" gives u, p and h.
 */
#include "app/AccountText.h"

std::vector<wxString> SplitAccountText(const wxString& text) {
  std::vector<wxString> tokens;
  wxString current;
  for (const wxUniChar c : text) {
    if (c == ':' || c == '@') {
      tokens.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) tokens.push_back(current);
  return tokens;
}
