#include "E2eSupport.h"

#include <wx/app.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/utils.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/theApp.h"

namespace e2e {

Peer::Peer(const std::vector<std::string>& extraArgs)
    : process_([&] {
        // Port 0 lets the system pick a free port, so parallel runs do not collide; the chosen one
        // is read back below.
        std::vector<std::string> argv = {"python3", IAXPEER_PY,     "--port",     "0",
                                         "--user",  "alice:secret", "--duration", "120"};
        argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
        return argv;
      }()) {
  const std::string listening = process_.WaitFor("\"listening\"", 10000);
  // Without a listening line within ten seconds port_ stays 0, which tells a test that the peer
  // did not come up.
  if (!listening.empty()) port_ = std::atoi(kalvane::test::JsonField(listening, "port").c_str());
}

std::string Peer::WaitFor(const std::vector<std::string>& parts, int timeoutMs) {
  return WaitForLine(process_, parts, timeoutMs);
}

std::string WaitForLine(kalvane::test::PeerProcess& process, const std::vector<std::string>& parts,
                        int timeoutMs) {
  const auto matches = [&parts](const std::string& line) {
    for (const std::string& p : parts)
      if (line.find(p) == std::string::npos) return false;
    return true;
  };
  std::string found;
  PumpUntil(
      [&] {
        if (found.empty()) found = process.WaitFor(matches, 20);
        return !found.empty();
      },
      timeoutMs);
  return found;
}

MyFrame* StartKalvane(const std::string& settings) {
  {
    // The inner scope closes the file, flushing it before OnInit runs.
    wxFFile file(wxGetHomeDir() + "/.Kalvane", "wb");
    file.Write(settings.data(), settings.size());
  }
  theApp& app = wxGetApp();
  // Static, because the application object outlives this call and its arguments must stay valid.
  static wxString program = "kalvane";
  static wxChar* argv[] = {const_cast<wxChar*>(program.wc_str()), nullptr};
  app.argc = 1;
  app.argv.Init(1, argv);
  if (!app.OnInit()) return nullptr;
  Pump();
  return app.frame;
}

wxString OutputFile() { return wxGetenv("KALVANE_AUDIO_OUT"); }
wxString RingFile() { return wxGetenv("KALVANE_AUDIO_RING"); }

std::vector<short> ReadSamples(const wxString& path) {
  std::vector<short> samples;
  if (!wxFileExists(path)) return samples;  // nothing played yet
  wxFFile file(path, "rb");
  if (!file.IsOpened()) return samples;
  // Division drops an odd trailing byte: 1601 bytes give 800 samples.
  samples.resize(static_cast<size_t>(file.Length()) / sizeof(short));
  if (!samples.empty()) file.Read(samples.data(), samples.size() * sizeof(short));
  return samples;
}

double ToneLevel(const std::vector<short>& samples, size_t from, size_t n, double hz) {
  // Goertzel: the power of one frequency over the window.
  const double w = 2.0 * M_PI * hz / 8000.0;
  const double coeff = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = from; i < from + n && i < samples.size(); ++i) {
    const double s0 = samples[i] / 32768.0 + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  // A full-scale sine yields a magnitude near n / 2, so 2 / n scales it to 1. Rounding can push
  // the power just below zero, hence the max.
  return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(n);
}

bool HoldsTone(const std::vector<short>& samples, double f1, double f2) {
  constexpr size_t kWindow = 800;  // 100 ms
  // Windows overlap by half, so a tone that starts inside one window fills a later one. Fewer than
  // 800 samples never match.
  for (size_t from = 0; from + kWindow <= samples.size(); from += kWindow / 2) {
    const double a = ToneLevel(samples, from, kWindow, f1);
    const double b = ToneLevel(samples, from, kWindow, f2);
    const double off = ToneLevel(samples, from, kWindow, 1000.0);
    // The 1000 Hz probe must stay quiet, so broadband noise does not pass as a tone pair.
    if (a > 0.1 && b > 0.1 && off < 0.02) return true;
  }
  return false;
}

void Screenshot(const std::string& name) {
  const char* dir = std::getenv("KALVANE_E2E_SCREENSHOTS");
  if (!dir || !*dir) return;
  Pump();
  wxMilliSleep(200);  // let the server draw what was pumped
  Pump();
  const std::string command = "import -window root '" + std::string(dir) + "/" + name + ".png'";
  if (std::system(command.c_str()) != 0)
    std::fprintf(stderr, "screenshot %s failed\n", name.c_str());
}

}  // namespace e2e
