/*
 * Stores setting values by path and layers this run's changes over those from the file. Current()
 * rereads the file's values when SharedSettings() returns a different object, then rebuilds the
 * merged set. CommitRows() optionally writes the rows, applies each through SetForRun(), and only
 * then calls the listeners, which therefore see the whole commit. The model and the listener list
 * are shared statics without locking.
 */
#include "app/Preferences.h"

#include <algorithm>
#include <utility>

#include "app/Settings.h"
#include "app/SharedSettings.h"

using settings::Kind;
using settings::Setting;

// Null means that no value is held, and the getters then use the row's own default.
const Preferences::Value* Preferences::Find(const Setting& row) const {
  const auto found = values_.find(row.Path());
  return found == values_.end() ? nullptr : &found->second;
}

bool Preferences::Flag(const Setting& row) const { return Number(row) != 0; }

long Preferences::Number(const Setting& row) const {
  const Value* value = Find(row);
  return value ? value->number : row.number;
}

wxString Preferences::Text(const Setting& row) const {
  const Value* value = Find(row);
  return value ? value->text : row.text;
}

void Preferences::Set(const Setting& row, bool value) { Set(row, value ? 1L : 0L); }

// Values are keyed by path, so separate copies of a Setting reach the same value.
void Preferences::Set(const Setting& row, long value) { values_[row.Path()].number = value; }

void Preferences::Set(const Setting& row, const wxString& value) {
  values_[row.Path()].text = value;
}

// Absence is copied too: a row that `from` does not hold is erased here and reads as its default
// again.
void Preferences::Take(const Setting& row, const Preferences& from) {
  if (const Value* value = from.Find(row))
    values_[row.Path()] = *value;
  else
    values_.erase(row.Path());
}

void Preferences::ReadFrom(const wxConfigBase& config) {
  values_.clear();
  for (const Setting& row : settings::Table()) {
    const wxString path = wxString::FromUTF8(row.Path());
    // A missing entry without a fallback stores nothing, so the getters supply the default.
    if (!config.HasEntry(path)) {
      // Taken as read: the row stays apart from the one it defaults to.
      if (row.fallbackFrom) Set(row, Text(*row.fallbackFrom));
      continue;
    }
    if (row.kind == Kind::Text)
      Set(row, config.Read(path, row.text));
    else
      Set(row, config.Read(path, row.number));
  }
}

void Preferences::WriteTo(wxConfigBase& config, const Setting& row) const {
  const wxString path = wxString::FromUTF8(row.Path());
  switch (row.kind) {
    case Kind::Flag:
      config.Write(path, Flag(row));
      break;
    case Kind::Number:
      config.Write(path, Number(row));
      break;
    case Kind::Text:
      config.Write(path, Text(row));
      break;
  }
}

// Combines one bit per allowed codec: formats 2 and 4 together give 6.
int Preferences::AllowedFormats() const {
  int allowed = 0;
  for (const codec_table::Codec* codec : codec_table::PageRows())
    if (Flag(settings::AllowSetting(*codec))) allowed |= codec->format;
  return allowed;
}

namespace prefs {

namespace {

// The file's values, and over them what this run applied without saving
// (or saved: a file that could not be written keeps them all the same).
struct Model {
  // Holding the object keeps its address from being reused, so comparing pointers in Current()
  // reliably detects a new one.
  std::shared_ptr<const SettingsFile> read;
  Preferences fromFile;
  std::map<std::string, Setting> appliedRows;
  Preferences applied;
  Preferences merged;

  // Starts again from the file's values, so applied rows win even after the file has changed.
  void Merge() {
    merged = fromFile;
    for (const auto& entry : appliedRows) merged.Take(entry.second, applied);
  }
};

Model& TheModel() {
  static Model model;
  return model;
}

struct Listeners {
  int next = 0;
  std::vector<std::pair<int, Listener>> all;
};

Listeners& TheListeners() {
  static Listeners listeners;
  return listeners;
}

void Announce(const std::vector<Setting>& rows) {
  const Change change{rows};
  // Listeners may come or go during a call, so the ids are copied first and each is looked up
  // again. One added meanwhile waits for the next announcement.
  std::vector<int> ids;
  for (const auto& entry : TheListeners().all) ids.push_back(entry.first);
  for (int id : ids) {
    const auto& all = TheListeners().all;
    const auto live =
        std::find_if(all.begin(), all.end(), [&](const auto& l) { return l.first == id; });
    if (live == all.end()) continue;
    const Listener listener = live->second;  // it may stop listening while it runs
    listener(Current(), change);
  }
}

}  // namespace

const Preferences& Current() {
  Model& model = TheModel();
  auto file = SharedSettings();
  if (file != model.read) {
    model.read = file;
    model.fromFile.ReadFrom(*file);
    model.Merge();
  }
  return model.merged;
}

void Load() {
  // With no object remembered, Current() reads the values again even if SharedSettings() returns
  // the same one.
  TheModel().read.reset();
  Current();
}

void SetForRun(const Setting& row, const Preferences& from) {
  Model& model = TheModel();
  // Brings the file's values up to date before Merge() builds on them.
  Current();
  model.applied.Take(row, from);
  model.appliedRows[row.Path()] = row;
  model.Merge();
}

void CommitRows(const Preferences& edited, const std::vector<Setting>& rows, Commit how) {
  if (how == Commit::Save) {
    // The object is destroyed at the end of this block, which flushes the file before the rows are
    // applied.
    const auto config = OpenSettings();
    for (const Setting& row : rows) edited.WriteTo(*config, row);
  }  // committed here
  for (const Setting& row : rows) SetForRun(row, edited);
  Announce(rows);
}

bool Change::Has(const Setting& row) const {
  // Compared by path because the rows are copies.
  return std::any_of(rows.begin(), rows.end(),
                     [&](const Setting& r) { return r.Path() == row.Path(); });
}

bool Change::HasPage(settings::Page page) const {
  return std::any_of(rows.begin(), rows.end(), [&](const Setting& r) { return r.page == page; });
}

// Ids only count up, so a removed listener's id is not given to a later one during an
// announcement.
Listening::Listening(Listener listener) : id_(++TheListeners().next) {
  TheListeners().all.emplace_back(id_, std::move(listener));
}

Listening::~Listening() {
  auto& all = TheListeners().all;
  all.erase(std::remove_if(all.begin(), all.end(), [&](const auto& l) { return l.first == id_; }),
            all.end());
}

}  // namespace prefs
