// One call tone: 16-bit samples at 8000 per second in the engine's own sound
// record. Each Start hands the engine a copy of the samples of its own,
// allocated with malloc and marked `malloced`: the engine frees it when the
// sound ends or is stopped, so the ringer may load another tone at any time.
#pragma once

#include <wx/string.h>

#include <vector>

#include "iaxc.h"

class Ringer : public iaxc_sound {
 public:
  Ringer();
  Ringer(const Ringer&) = delete;
  Ringer& operator=(const Ringer&) = delete;

  // Synthesises f1 + f2 (each sounding at f/2 Hz) for toneLength samples,
  // followed by silence up to bufferLength samples, played repeats + 1 times.
  void Init(int f1, int f2, int toneLength, int bufferLength, int repeats);
  // Replaces the tone by a sound file (WAV, Ogg, FLAC, ... or raw samples);
  // one pass plays the file followed by as much silence. An empty path or an
  // unusable file keeps the tone.
  void LoadTone(wxString path, int repeats);
  // Plays the tone: ring 0 on the normal output, 1 on the ring device.
  // Returns the engine's identifier of the new sound; 0 when nothing plays.
  int Start(int ring);
  // Ends the sound that the last Start began, if it still plays.
  void Stop();

 private:
  void Install(std::vector<short> samples, int repeats);

  // The ringer's own record (`data`, `malloced` 0) points here; the engine
  // only ever sees copies.
  std::vector<short> samples_;
};

// Passes after the first: a ring or ring-back tone sounds until the call is
// answered or given up, the intercom tone once more.
constexpr int kRingRepeat = 10;
constexpr int kIntercomRepeat = 1;
// A busy tone sounds four cadences, a congestion tone eight, then stops.
constexpr int kBusyRepeat = 3;
constexpr int kCongestionRepeat = 7;

// Plays `path` once on the ring device, then leaves it loaded with `repeats`
// for the next ring (a preview in a dialog).
void PreviewTone(Ringer& tone, const wxString& path, int repeats);
