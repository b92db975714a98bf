// The sound server's sinks and sources as the engine's device list: by
// description, monitors left out, sources before sinks in the server's
// order, the server's defaults flagged. A description that occurs twice in
// one direction gets " (2)", " (3)", ... so that every entry can be chosen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_driver.h"

namespace kalvane::audio {

struct Endpoint {
  bool source = false;  // a microphone; else a sink (speaker)
  uint32_t index = 0;   // the server's index
  std::string name;     // the server's name, stable across unplug and replug
  std::string description;
};

class PulseDevices {
 public:
  // Adds or updates the endpoint of that direction and index.
  void put(const Endpoint& e);
  // Removes it; `gone` (when not null) gets what it was. False if unknown.
  bool remove(bool source, uint32_t index, Endpoint* gone);
  void set_defaults(const std::string& sink, const std::string& source);
  void clear();

  // The list the engine hands out: positions are the device ids.
  std::vector<Device> devices() const;
  const Endpoint* at(int position) const;
  // An endpoint that is not listed (a sink's monitor) but known, so that
  // news of it needs no question to the server.
  void ignore(bool source, uint32_t index);
  // Listed or ignored.
  bool known(bool source, uint32_t index) const;
  // Position of the endpoint with that server name in that direction, -1 if none.
  int find(bool source, const std::string& name) const;
  // Position of the server default of a direction, else its first, else -1.
  int default_position(bool source) const;
  std::string default_name(bool source) const { return source ? def_source_ : def_sink_; }

 private:
  std::vector<Endpoint> list_;  // sources first, each direction by index
  std::vector<std::pair<bool, uint32_t>> ignored_;
  std::string def_sink_, def_source_;
};

}  // namespace kalvane::audio
