/*
 * Matches an incoming call's source address against the servers we registered with.
 */
#include "session/call_origin.h"

namespace kalvane::session {

int registration_for_call(const std::vector<RegisteredServer>& registrations,
                          const transport::SocketAddress& from, const std::string& called) {
  int first = -1;
  for (const RegisteredServer& r : registrations) {
    // A server not yet resolved is skipped, even when `from` is empty too.
    if (r.server.empty() || r.server != from) continue;
    if (!called.empty() && r.user == called) return r.id;
    if (first < 0 || r.id < first) first = r.id;
  }
  return first;
}

}  // namespace kalvane::session
