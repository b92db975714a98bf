// Interim tone implementation until the audio module provides its own.
#include "audio/Ringer.h"

#include <wx/file.h>

#include <cmath>
#include <cstring>

Ringer::~Ringer() { delete[] data; }

void Ringer::Init(int f1, int f2, int toneLength, int bufferLength, int repeatCount) {
  delete[] data;
  data = new short[bufferLength]();
  len = bufferLength;
  for (int j = 0; j < toneLength && j < bufferLength; ++j) {
    const auto a = static_cast<short>(std::sin(j * f1 * M_PI / 8000.0) * 13106.8);
    const auto b = static_cast<short>(std::sin(j * f2 * M_PI / 8000.0) * 13106.8);
    data[j] = static_cast<short>(a + b);
  }
  repeat = repeatCount;
}

void Ringer::LoadTone(wxString path, int repeatCount) {
  if (path.empty()) return;
  wxFile file(path);
  if (!file.IsOpened()) return;
  const wxFileOffset bytes = file.Length();
  if (bytes < 0) return;
  delete[] data;
  len = static_cast<long>(bytes);
  data = new short[len + 1]();
  file.Read(data, static_cast<size_t>(bytes));
  repeat = repeatCount;
}

int Ringer::Start(int ring) {
  id = iaxc_play_sound(reinterpret_cast<iaxc_sound*>(this), ring);
  return id;
}

void Ringer::Stop() { iaxc_stop_sound(id); }
