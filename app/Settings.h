// The settings file: ~/.Kalvane (and the read-only system file), UTF-8,
// owner-only, committed atomically (app/AtomicFile.h) when a changed object
// is flushed or destroyed. A symlinked file is written through the link; a
// file without its owner's write permission is kept as it is.
#pragma once

#include <wx/fileconf.h>

#include <memory>

// Names match without regard to letter case, and subgroups enumerate in
// ascending case-insensitive order: the toolkit's file configuration keeps
// them so (wxCONFIG_CASE_SENSITIVE is 0), which the settings tests check.
class SettingsFile : public wxFileConfig {
 public:
  // Use OpenSettings(): it also guards against files that do not parse.
  SettingsFile();
  ~SettingsFile() override;

  // Commits when something was changed, keeping the file readable and
  // writable by its owner only, also when it was found with wider
  // permissions. A read-only file is not replaced; the user is told once.
  bool Flush(bool currentOnly = false) override;

  bool DeleteEntry(const wxString& key, bool deleteGroupIfEmpty = true) override;
  bool DeleteGroup(const wxString& key) override;
  bool RenameEntry(const wxString& oldName, const wxString& newName) override;
  bool RenameGroup(const wxString& oldName, const wxString& newName) override;

  // Full path of the user's settings file.
  static wxString UserFilePath();
  // Where a copy of a user file that did not read cleanly is kept.
  static wxString BackupFilePath();
  // How many times the file has been read in this process.
  static int Reads();
  // How many times this process has replaced the file.
  static int Writes();

  // Numbers, flags and binary values are written as text through here.
 protected:
  bool DoWriteString(const wxString& key, const wxString& value) override;

 private:
  bool changed_ = false;
};

// A fresh settings object over the current content of the files. When the
// user file has lines that are not UTF-8, they are read as Latin-1 (lines
// with NUL bytes are dropped) and the file is rewritten in UTF-8; when it has
// lines the configuration class cannot parse, those start from defaults. In
// both cases a copy of the file as it was is kept as BackupFilePath() before
// anything can overwrite it, and the user is told once per run through the
// error log.
std::unique_ptr<SettingsFile> OpenSettings();
