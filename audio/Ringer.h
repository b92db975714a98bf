// One call tone: 16-bit samples at 8000 per second in the engine's own sound
// record, so that the record itself can be handed to the engine to play.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <type_traits>

#include "iaxc.h"

// The engine copies the record, not the samples, and reads the samples on its
// audio thread while a sound plays. A ringer therefore shares its sample
// buffers with the playbacks started from them: a buffer that LoadTone or Init
// replaces lives on until every sound started from it has been stopped or has
// run out its passes. The engine never frees samples (`malloced` stays 0).
class Ringer : public iaxc_sound {
 public:
  Ringer();
  ~Ringer();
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
  // Returns the engine's identifier of the new sound.
  int Start(int ring);
  // Ends the sound that the last Start began, if it still plays.
  void Stop();

  // Drops buffers whose playbacks have all ended. Every ringer operation does
  // this too; the main window's timer calls it so memory is not held longer
  // than needed when the ringers are idle.
  static void ReleaseFinished();
  // True while a playback started by any ringer has not been let go of.
  static bool Playing();
  // Sample buffers held for this ringer: its own plus retired ones that
  // playbacks still read. For tests and diagnostics.
  std::size_t BuffersHeld() const;
};

// Passes after the first: a ring or ring-back tone sounds until the call is
// answered or given up, the intercom tone once more.
constexpr int kRingRepeat = 10;
constexpr int kIntercomRepeat = 1;

// Plays `path` once on the ring device, then leaves it loaded with `repeat`
// for the next ring (a preview in a dialog).
void PreviewTone(Ringer& tone, const wxString& path, int repeat);

// The engine receives the ringer as its own record: same size, same fields.
static_assert(std::is_standard_layout<Ringer>::value, "Ringer must stay a plain record");
static_assert(sizeof(Ringer) == sizeof(iaxc_sound), "Ringer adds no fields");
#define KALVANE_RINGER_FIELD(f, type)                               \
  static_assert(offsetof(Ringer, f) == offsetof(iaxc_sound, f) &&   \
                    std::is_same<decltype(Ringer::f), type>::value, \
                "Ringer field " #f " must match the engine's sound record")
KALVANE_RINGER_FIELD(data, short*);
KALVANE_RINGER_FIELD(len, long);
KALVANE_RINGER_FIELD(malloced, int);
KALVANE_RINGER_FIELD(channel, int);
KALVANE_RINGER_FIELD(repeat, int);
KALVANE_RINGER_FIELD(pos, long);
KALVANE_RINGER_FIELD(id, int);
KALVANE_RINGER_FIELD(next, iaxc_sound*);
#undef KALVANE_RINGER_FIELD
