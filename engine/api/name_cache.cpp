/*
 * Keeps one entry per name with its address, time and failure flag; remember() replaces the entry
 * whole, which rearms first_failure().
 */
#include "api/name_cache.h"

namespace kalvane::api {

void NameCache::remember(const std::string& name, const transport::SocketAddress& address,
                         int64_t now) {
  entries_[name] = Entry{address, now, false};
}

std::optional<transport::SocketAddress> NameCache::last(const std::string& name,
                                                        int64_t now) const {
  auto it = entries_.find(name);
  if (it == entries_.end() || now - it->second.at > kKeepMs) return std::nullopt;
  return it->second.address;
}

bool NameCache::first_failure(const std::string& name) {
  // Creates an entry for a name that never resolved, so its second failure returns false too.
  Entry& entry = entries_[name];
  if (entry.failing) return false;
  entry.failing = true;
  return true;
}

}  // namespace kalvane::api
