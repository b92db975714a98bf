#include "app/SharedSettings.h"

#include <sys/stat.h>
#include <wx/module.h>

#include <memory>
#include <tuple>

namespace {

using Signature = std::tuple<bool, dev_t, ino_t, off_t, long, long>;

Signature SignatureOf(const wxString& path) {
  struct stat st;
  if (::stat(path.fn_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

struct Cache {
  std::shared_ptr<const SettingsFile> settings;
  Signature read;
  // This process's own writes: caught even when the file's new signature
  // matches the old one (a reused inode within one timestamp tick).
  int writes = 0;
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

// Drops the copy while the toolkit is still up: a settings object destroyed
// after it would ask for paths that no longer exist.
class SharedSettingsModule : public wxModule {
 public:
  bool OnInit() override { return true; }
  void OnExit() override { TheCache().settings.reset(); }

 private:
  wxDECLARE_DYNAMIC_CLASS(SharedSettingsModule);
};

wxIMPLEMENT_DYNAMIC_CLASS(SharedSettingsModule, wxModule);

}  // namespace

std::shared_ptr<const SettingsFile> SharedSettings() {
  Cache& cache = TheCache();
  const Signature now = SignatureOf(SettingsFile::UserFilePath());
  if (!cache.settings || now != cache.read || SettingsFile::Writes() != cache.writes) {
    cache.settings = OpenSettings();
    cache.writes = SettingsFile::Writes();
    cache.read = SignatureOf(SettingsFile::UserFilePath());
  }
  return cache.settings;
}
