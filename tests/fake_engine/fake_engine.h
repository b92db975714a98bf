// A recording stand-in for the engine: every iaxc_* function of iaxc.h is
// implemented, records its name and arguments in call order and returns
// values the test chose (the queries the window asks on every state event,
// iaxc_record_active and iaxc_mic_check_take, answer without a record).
// Thread-safe.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "iaxc.h"

namespace fake {

struct Call {
  std::string name;
  std::vector<std::string> args;  // each argument formatted as text
};

struct Device {
  std::string name;
  long capabilities;
};

struct Sound {
  int id;                      // from 1, in order of iaxc_play_sound
  int ring;                    // the ring flag passed
  long len;                    // samples per pass
  int repeat;                  // passes after the first
  const short* data;           // null once a malloced sound was stopped (and freed)
  bool playing;                // false once iaxc_stop_sound named it
  int malloced;                // as handed: nonzero gives the samples to the engine
  std::vector<short> samples;  // what data held when the sound was started
};

// Calls in order; with a name, only calls of that function.
std::vector<Call> calls();
std::vector<Call> calls(const std::string& name);
// Forgets the recorded calls (state and settings stay).
void clear();
// Back to the start: no calls, no callback, default return values.
void reset();

// Delivers an event through the installed callback as the engine would, on
// the calling thread. Returns the callback's result, or 0 without one.
int inject(const iaxc_event& e);
iaxc_event_callback_t callback();

void set_devices(const std::vector<Device>& devices, int input, int output, int ring);
// The current device selection (as last set).
void selected_devices(int* input, int* output, int* ring);
void set_selected_call(int call);
// What iaxc_call_registration answers for the appearance `call` (-1 until set).
void set_call_registration(int call, int registration);
void set_filters(int filters);
void set_version(const std::string& version);
// Return value of an int function (iaxc_initialize, iaxc_call, iaxc_register...).
void set_return(const std::string& function, int value);

std::vector<Sound> sounds();
// Samples of malloced sounds the double holds: as the engine does, it frees
// them with free() when the sound is stopped, and at reset().
int owned_sounds();

// The conference's legs as join and leave left them (a join that returned
// 0 adds the call and the selected one).
std::vector<int> conference();
// The calls being recorded and the path each records to.
std::map<int, std::string> recordings();
// What iaxc_mic_check_take hands out (all of it at once, at most max).
void set_mic_samples(const std::vector<short>& samples);

// Event builders for tests.
iaxc_event text_event(const std::string& message, int type = IAXC_TEXT_TYPE_STATUS);
iaxc_event levels_event(float input, float output);
iaxc_event state_event(int callNo, int state, const std::string& remote = "",
                       const std::string& remoteName = "", int format = 0);

}  // namespace fake
