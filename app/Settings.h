// The settings file: ~/.Kalvane (and the read-only system file), UTF-8,
// owner-only, committed by temporary file and rename when a changed object
// is destroyed.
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

  // Commits, keeping the file readable and writable by its owner only, also
  // when it was found with wider permissions.
  bool Flush(bool currentOnly = false) override;

  // Full path of the user's settings file.
  static wxString UserFilePath();
  // Where a copy of a user file that did not parse cleanly is kept.
  static wxString BackupFilePath();
};

// A fresh settings object over the current content of the files. When the
// user file is not valid UTF-8 or has lines the configuration class cannot
// parse, a copy is kept as BackupFilePath() before anything can overwrite it
// and the user is told once per run through the error log.
std::unique_ptr<SettingsFile> OpenSettings();
