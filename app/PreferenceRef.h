// A member that names one setting of the current preferences: reading it
// reads the setting, assigning it changes the setting for this run (not the
// file, and without announcing it). theApp's and the main window's members
// named after their settings keys are these.
#pragma once

#include <wx/string.h>

#include "app/CodecTable.h"
#include "app/Preferences.h"

template <typename T>
class PreferenceRef {
 public:
  explicit PreferenceRef(const settings::Setting& row) : row_(row) {}
  PreferenceRef(const PreferenceRef&) = delete;

  operator T() const { return Get(); }  // NOLINT: reads as the value it names
  T Get() const;
  PreferenceRef& operator=(const T& value) {
    Preferences one;
    one.Set(row_, value);
    prefs::SetForRun(row_, one);
    return *this;
  }
  PreferenceRef& operator=(const PreferenceRef& other) { return *this = other.Get(); }

  // Texts read like the strings they hold.
  bool empty() const { return Get().empty(); }
  void clear() { *this = T(); }
  const settings::Setting& row() const { return row_; }

 private:
  settings::Setting row_;
};

template <>
inline bool PreferenceRef<bool>::Get() const {
  return prefs::Current().Flag(row_);
}
template <>
inline int PreferenceRef<int>::Get() const {
  return static_cast<int>(prefs::Current().Number(row_));
}
template <>
inline wxString PreferenceRef<wxString>::Get() const {
  return prefs::Current().Text(row_);
}

template <typename T>
bool operator==(const PreferenceRef<T>& ref, const T& value) {
  return ref.Get() == value;
}
inline bool operator==(const PreferenceRef<wxString>& ref, const char* value) {
  return ref.Get() == value;
}

// The Allow setting of a codec, named by its format bit.
class CodecAllowRef : public PreferenceRef<bool> {
 public:
  explicit CodecAllowRef(int format)
      : PreferenceRef<bool>(settings::AllowSetting(*codec_table::Find(format))) {}
  using PreferenceRef<bool>::operator=;
};
