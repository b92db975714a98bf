#include "audio/Ringer.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "audio/ToneFile.h"

namespace {

using Clock = std::chrono::steady_clock;
using Samples = std::shared_ptr<std::vector<short>>;

constexpr double kSampleRate = 8000.0;
constexpr double kAmplitude = 13106.8;  // 0.4 of full scale

// A sound the engine was asked to play, with the buffer it reads. After the
// deadline its passes have surely run out; stopping it then is harmless and
// guarantees that the engine no longer reads the buffer.
struct Playback {
  const Ringer* owner;
  int id;
  Samples samples;
  Clock::time_point deadline;
};

struct Registry {
  std::unordered_map<const Ringer*, Samples> current;
  std::vector<Playback> playing;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

Clock::duration PlayTime(const iaxc_sound& sound) {
  const double passes = std::max(sound.repeat, 0) + 1.0;
  const double seconds = passes * static_cast<double>(sound.len) / kSampleRate;
  // A quarter and two seconds more allow for an audio clock that lags.
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(seconds * 1.25 + 2.0));
}

void StopAndForget(std::vector<Playback>::iterator from, std::vector<Playback>::iterator to) {
  for (auto it = from; it != to; ++it) iaxc_stop_sound(it->id);
  registry().playing.erase(from, to);
}

// Makes `samples` the ringer's tone. The buffer it replaces is freed here
// unless a playback still holds it.
void Install(Ringer& ringer, Samples samples, int repeat) {
  registry().current[&ringer] = samples;
  ringer.data = samples->empty() ? nullptr : samples->data();
  ringer.len = static_cast<long>(samples->size());
  ringer.repeat = repeat;
}

}  // namespace

Ringer::Ringer() : iaxc_sound{} {
  // Made before any ringer, the registry outlives every ringer.
  registry();
}

Ringer::~Ringer() {
  auto& playing = registry().playing;
  auto mine = std::stable_partition(playing.begin(), playing.end(),
                                    [this](const Playback& p) { return p.owner != this; });
  StopAndForget(mine, playing.end());
  registry().current.erase(this);
}

void Ringer::Init(int f1, int f2, int toneLength, int bufferLength, int repeats) {
  bufferLength = std::max(bufferLength, 0);
  toneLength = std::clamp(toneLength, 0, bufferLength);
  auto samples = std::make_shared<std::vector<short>>(bufferLength, 0);
  for (int j = 0; j < toneLength; ++j) {
    const auto component = [j](int f) {
      return static_cast<short>(std::sin(j * static_cast<double>(f) * M_PI / kSampleRate) *
                                kAmplitude);
    };
    (*samples)[j] = static_cast<short>(component(f1) + component(f2));
  }
  *static_cast<iaxc_sound*>(this) = iaxc_sound{};
  Install(*this, samples, repeats);
}

void Ringer::LoadTone(wxString path, int repeats) {
  ReleaseFinished();
  if (path.empty()) return;
  wxString error;
  std::optional<std::vector<short>> pass = tones::ReadToneFile(path, error);
  if (!pass) {
    wxLogError("%s", error);  // the old tone stays
    return;
  }
  Install(*this, std::make_shared<std::vector<short>>(std::move(*pass)), repeats);
}

int Ringer::Start(int ring) {
  ReleaseFinished();
  if (len <= 0 || data == nullptr) {
    id = 0;  // nothing to play
    return id;
  }
  id = iaxc_play_sound(this, ring);
  if (id > 0)
    registry().playing.push_back(
        {this, id, registry().current[this], Clock::now() + PlayTime(*this)});
  return id;
}

void Ringer::Stop() {
  iaxc_stop_sound(id);
  auto& playing = registry().playing;
  playing.erase(std::remove_if(playing.begin(), playing.end(),
                               [this](const Playback& p) { return p.owner == this && p.id == id; }),
                playing.end());
  ReleaseFinished();
}

void Ringer::ReleaseFinished() {
  auto& playing = registry().playing;
  const auto now = Clock::now();
  auto expired = std::stable_partition(playing.begin(), playing.end(),
                                       [now](const Playback& p) { return p.deadline > now; });
  StopAndForget(expired, playing.end());
}

bool Ringer::Playing() { return !registry().playing.empty(); }

std::size_t Ringer::BuffersHeld() const {
  std::vector<const std::vector<short>*> buffers;
  const auto& reg = registry();
  if (auto it = reg.current.find(this); it != reg.current.end() && it->second)
    buffers.push_back(it->second.get());
  for (const auto& p : reg.playing)
    if (p.owner == this) buffers.push_back(p.samples.get());
  std::sort(buffers.begin(), buffers.end());
  return static_cast<std::size_t>(std::unique(buffers.begin(), buffers.end()) - buffers.begin());
}

void PreviewTone(Ringer& tone, const wxString& path, int repeat) {
  tone.LoadTone(path, 0);
  tone.Start(1);
  tone.LoadTone(path, repeat);
}
