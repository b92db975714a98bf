// The program's settings while it runs: one value for every row of the
// settings table (app/PreferenceTable.h), read from the settings file at
// start. A dialog edits a copy and commits it: Apply makes it current, Save
// also writes its rows to the file. Each commit is announced once to the
// listeners, with the rows it committed; the engine's listener
// (app/EngineSettings.h) makes the engine calls, the main window its own.
#pragma once

#include <wx/config.h>
#include <wx/string.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/PreferenceTable.h"

class Preferences {
 public:
  // Every row at its default.
  Preferences() = default;

  bool Flag(const settings::Setting& row) const;
  long Number(const settings::Setting& row) const;
  wxString Text(const settings::Setting& row) const;
  void Set(const settings::Setting& row, bool value);
  void Set(const settings::Setting& row, long value);
  void Set(const settings::Setting& row, int value) { Set(row, static_cast<long>(value)); }
  void Set(const settings::Setting& row, const wxString& value);
  void Set(const settings::Setting& row, const char* value) { Set(row, wxString(value)); }
  // Copies one row's value from another set.
  void Take(const settings::Setting& row, const Preferences& from);

  // Every row from the file (absolute keys; the file's path is left as it
  // was). A missing entry is the row's default.
  void ReadFrom(const wxConfigBase& config);
  // One row to the file: flags as booleans, numbers as numbers.
  void WriteTo(wxConfigBase& config, const settings::Setting& row) const;

  // The IAXC_FORMAT_* bits the Allow settings allow.
  int AllowedFormats() const;

 private:
  struct Value {
    long number = 0;
    wxString text;
  };
  const Value* Find(const settings::Setting& row) const;
  std::map<std::string, Value> values_;
};

namespace prefs {

// The settings in force: the settings file's values (read again whenever
// the file has changed) with what this run applied over them.
const Preferences& Current();
// Reads the file now (start-up).
void Load();

enum class Commit { Apply, Save };
// Makes `rows` of `edited` current; Save first writes them to the settings
// file. Then announces the rows to every listener.
void CommitRows(const Preferences& edited, const std::vector<settings::Setting>& rows, Commit how);
// One row, applied (not saved): state the program keeps for the run, such
// as the account chosen in the main window.
template <typename T>
void ApplyOne(const settings::Setting& row, T value) {
  Preferences edited = Current();
  edited.Set(row, value);
  CommitRows(edited, {row}, Commit::Apply);
}
template <typename T>
void SaveOne(const settings::Setting& row, T value) {
  Preferences edited = Current();
  edited.Set(row, value);
  CommitRows(edited, {row}, Commit::Save);
}

// The rows of a commit; `Has` tells whether a row is among them.
struct Change {
  const std::vector<settings::Setting>& rows;
  bool Has(const settings::Setting& row) const;
  bool HasPage(settings::Page page) const;
};
using Listener = std::function<void(const Preferences& now, const Change& change)>;

// Listens until the returned object is destroyed.
class Listening {
 public:
  explicit Listening(Listener listener);
  ~Listening();
  Listening(const Listening&) = delete;
  Listening& operator=(const Listening&) = delete;

 private:
  int id_;
};

// For the thin entry points that hold a setting by name (theApp's and the
// main window's members): makes one row of `from` current for this run,
// without writing or announcing it.
void SetForRun(const settings::Setting& row, const Preferences& from);

}  // namespace prefs
