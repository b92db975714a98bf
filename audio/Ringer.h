// A call tone laid out exactly as the engine's sound record, so that the
// record itself can be handed to iaxc_play_sound().
#pragma once

#include <wx/string.h>

#include <cstddef>

#include "iaxc.h"

class Ringer {
 public:
  Ringer() = default;
  ~Ringer();
  Ringer(const Ringer&) = delete;
  Ringer& operator=(const Ringer&) = delete;

  // Two sine waves for toneLength samples, then silence up to bufferLength.
  void Init(int f1, int f2, int toneLength, int bufferLength, int repeat);
  // Replaces the tone by a raw 16-bit sample file; keeps it when the file
  // cannot be read.
  void LoadTone(wxString path, int repeat);
  // ring 0: normal output, 1: ring device. Returns the engine's sound id.
  int Start(int ring);
  void Stop();

  // The fields of struct iaxc_sound, in its order.
  short* data = nullptr;
  long len = 0;
  int malloced = 0;
  int channel = 0;
  int repeat = 0;
  long pos = 0;
  int id = 0;
  struct iaxc_sound* next = nullptr;
};

static_assert(sizeof(Ringer) == sizeof(iaxc_sound), "Ringer must match iaxc_sound");
static_assert(offsetof(Ringer, data) == offsetof(iaxc_sound, data) &&
                  offsetof(Ringer, len) == offsetof(iaxc_sound, len) &&
                  offsetof(Ringer, malloced) == offsetof(iaxc_sound, malloced) &&
                  offsetof(Ringer, channel) == offsetof(iaxc_sound, channel) &&
                  offsetof(Ringer, repeat) == offsetof(iaxc_sound, repeat) &&
                  offsetof(Ringer, pos) == offsetof(iaxc_sound, pos) &&
                  offsetof(Ringer, id) == offsetof(iaxc_sound, id) &&
                  offsetof(Ringer, next) == offsetof(iaxc_sound, next),
              "Ringer must match iaxc_sound field for field");
