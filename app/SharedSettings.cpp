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
  std::shared_ptr<SettingsFile> settings;
  Signature read;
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

void FlushSharedSettings() {
  Cache& cache = TheCache();
  if (!cache.settings) return;
  cache.settings->Flush();
  cache.read = SignatureOf(SettingsFile::UserFilePath());
}

std::shared_ptr<SettingsFile> SharedSettings() {
  Cache& cache = TheCache();
  const Signature now = SignatureOf(SettingsFile::UserFilePath());
  if (!cache.settings || now != cache.read) {
    cache.settings = OpenSettings();
    cache.read = SignatureOf(SettingsFile::UserFilePath());
  }
  return cache.settings;
}
