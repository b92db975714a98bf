// State of push-to-talk and silence suppression, one per process.
#pragma once

struct PttState {
  bool pttMode = false;      // the "PTT" menu item is checked
  bool pttTalking = false;   // last state applied: talking or muted
  bool silenceMode = false;  // the "Silence" menu item is checked
};

PttState& Ptt();
