/*
 * Keeps the sound server's endpoints in one sorted list whose positions serve as device ids. put()
 * and remove() follow the server's news, set_defaults() holds the default names, and devices() and
 * at() read the same order, so an id from one fits the other until the list changes. Endpoints
 * passed to ignore() are kept apart, known without being listed. Nothing here locks, so callers
 * must keep calls from overlapping.
 */
#include "audio/pulse_devices.h"

#include <algorithm>
#include <map>

namespace kalvane::audio {

void PulseDevices::put(const Endpoint& e) {
  auto it = std::find_if(list_.begin(), list_.end(), [&](const Endpoint& x) {
    return x.source == e.source && x.index == e.index;
  });
  if (it != list_.end()) {
    *it = e;
    return;
  }
  list_.push_back(e);
  // A new source moves every sink up one position, so ids and pointers taken from at() before this
  // are stale.
  std::stable_sort(list_.begin(), list_.end(), [](const Endpoint& a, const Endpoint& b) {
    if (a.source != b.source) return a.source;
    return a.index < b.index;
  });
}

bool PulseDevices::remove(bool source, uint32_t index, Endpoint* gone) {
  // An ignored endpoint is forgotten here too, but the result is still false for it, as only
  // listed ones count.
  ignored_.erase(std::remove(ignored_.begin(), ignored_.end(), std::make_pair(source, index)),
                 ignored_.end());
  auto it = std::find_if(list_.begin(), list_.end(),
                         [&](const Endpoint& x) { return x.source == source && x.index == index; });
  if (it == list_.end()) return false;
  if (gone) *gone = *it;
  list_.erase(it);
  return true;
}

void PulseDevices::set_defaults(const std::string& sink, const std::string& source) {
  def_sink_ = sink;
  def_source_ = source;
}

void PulseDevices::clear() {
  list_.clear();
  ignored_.clear();
  def_sink_.clear();
  def_source_.clear();
}

std::vector<Device> PulseDevices::devices() const {
  std::vector<Device> out;
  std::map<std::pair<bool, std::string>, int> seen;
  for (const Endpoint& e : list_) {
    std::string label = e.description.empty() ? e.name : e.description;
    // Counted on the plain label within a direction: three sinks called "USB" become "USB", "USB
    // (2)" and "USB (3)", while a single source called "USB" keeps its plain name.
    const int n = ++seen[{e.source, label}];
    if (n > 1) label += " (" + std::to_string(n) + ")";
    long caps = e.source ? sound::device_caps::kInput
                         : sound::device_caps::kOutput | sound::device_caps::kRing;
    if (e.source && e.name == def_source_) caps |= sound::device_caps::kInputDefault;
    if (!e.source && e.name == def_sink_)
      caps |= sound::device_caps::kOutputDefault | sound::device_caps::kRingDefault;
    out.push_back({std::move(label), caps});
  }
  return out;
}

const Endpoint* PulseDevices::at(int position) const {
  if (position < 0 || static_cast<size_t>(position) >= list_.size()) return nullptr;
  return &list_[static_cast<size_t>(position)];
}

void PulseDevices::ignore(bool source, uint32_t index) {
  if (!known(source, index)) ignored_.emplace_back(source, index);
}

bool PulseDevices::known(bool source, uint32_t index) const {
  return std::find(ignored_.begin(), ignored_.end(), std::make_pair(source, index)) !=
             ignored_.end() ||
         std::any_of(list_.begin(), list_.end(),
                     [&](const Endpoint& x) { return x.source == source && x.index == index; });
}

int PulseDevices::find(bool source, const std::string& name) const {
  for (size_t i = 0; i < list_.size(); ++i)
    if (list_[i].source == source && list_[i].name == name) return static_cast<int>(i);
  return -1;
}

int PulseDevices::default_position(bool source) const {
  const int d = find(source, source ? def_source_ : def_sink_);
  if (d >= 0) return d;
  // The default is unset or not listed: the sort order makes the first match the lowest server
  // index of that direction.
  for (size_t i = 0; i < list_.size(); ++i)
    if (list_[i].source == source) return static_cast<int>(i);
  return -1;
}

}  // namespace kalvane::audio
