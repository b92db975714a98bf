/*
 * Converts between One Touch keys counted from 0 and numbers shown from 1, passing anything that
 * is no plain number through unchanged.
 */
#include "directory/OneTouchShown.h"

#include <climits>

namespace {

// A plain number in [from, to] ("0", "12", never "007" or "+1"), -1 otherwise.
long PlainNumber(const wxString& text, long from, long to) {
  long value = 0;
  if (!text.ToLong(&value) || value < from || value > to) return -1;
  return wxString::Format("%ld", value) == text ? value : -1;
}

}  // namespace

// The range stops one short of LONG_MAX so that OneTouchShown can add 1 without overflow.
long OneTouchIndex(const wxString& key) { return PlainNumber(key, 0, LONG_MAX - 1); }

wxString OneTouchShown(const wxString& key) {
  const long index = OneTouchIndex(key);
  return index < 0 ? key : wxString::Format("%ld", index + 1);
}

wxString OneTouchKey(const wxString& shown) {
  const long number = PlainNumber(shown, 1, LONG_MAX);
  return number < 0 ? shown : wxString::Format("%ld", number - 1);
}
