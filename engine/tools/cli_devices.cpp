/*
 * Lists the engine's sound devices as JSON, picks devices by name for three roles and plays a
 * generated tone. The device functions ask the engine afresh on each call and keep nothing; only
 * the tone's samples and id outlive a call.
 */
#include "cli_devices.h"

#include <cmath>
#include <vector>

#include "iaxc.h"
#include "json_line.h"

namespace kalvane::tools {

std::string devices_json() {
  iaxc_audio_device *devs = nullptr;
  int n = 0, in = -1, out = -1, ring = -1;
  if (iaxc_audio_devices_get(&devs, &n, &in, &out, &ring) != 0 || !devs) n = 0;
  std::string list = "[";
  for (int i = 0; i < n; ++i) {
    if (i) list += ",";
    list += JsonLine()
                .add("id", devs[i].devID)
                .add("name", devs[i].name ? devs[i].name : "")
                .add("caps", devs[i].capabilities)
                .str();
  }
  list += "]";
  return JsonLine()
      .add("event", "devices")
      .add_raw("devices", list)
      .add("input", in)
      .add("output", out)
      .add("ring", ring)
      .str();
}

bool select_devices(const std::string &names) {
  // "A,B,C" gives a = 1 and b = 3. With fewer than two commas b is npos.
  const size_t a = names.find(','), b = a == std::string::npos ? a : names.find(',', a + 1);
  if (b == std::string::npos) return false;
  const std::string wanted[3] = {names.substr(0, a), names.substr(a + 1, b - a - 1),
                                 names.substr(b + 1)};
  const long caps[3] = {IAXC_AD_INPUT, IAXC_AD_OUTPUT, IAXC_AD_RING};
  iaxc_audio_device *devs = nullptr;
  int n = 0, ids[3] = {-1, -1, -1};
  // False is kept for malformed text, so an unavailable list still returns true.
  if (iaxc_audio_devices_get(&devs, &n, &ids[0], &ids[1], &ids[2]) != 0 || !devs) return true;
  // ids starts as the current choice, so a role without a match keeps its device.
  for (int i = 0; i < n; ++i)
    for (int r = 0; r < 3; ++r)
      if (!wanted[r].empty() && (devs[i].capabilities & caps[r]) && wanted[r] == devs[i].name)
        ids[r] = devs[i].devID;
  iaxc_audio_devices_set(ids[0], ids[1], ids[2]);
  return true;
}

int play_test_tone(int ring, int ms) {
  // One tone at a time; the engine reads the samples while it plays.
  static std::vector<short> samples;
  static int playing = 0;
  if (playing > 0) iaxc_stop_sound(playing);
  // Eight samples a millisecond at 8000 Hz: 20 ms gives 160. assign() may move the storage, so the
  // earlier tone is stopped first.
  samples.assign(static_cast<size_t>(ms > 0 ? ms : 1) * 8, 0);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<short>(12000 * std::sin(2 * M_PI * 1000.0 * i / 8000.0));
  iaxc_sound s{};
  s.data = samples.data();
  s.len = static_cast<long>(samples.size());
  playing = iaxc_play_sound(&s, ring ? 1 : 0);
  return playing;
}

}  // namespace kalvane::tools
