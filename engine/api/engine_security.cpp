// Account security: each account's encryption policy and plaintext rule,
// which call or registration it applies to, and the secret that challenges
// incoming calls.
#include <algorithm>
#include <cctype>

#include "api/engine.h"
#include "api/engine_parts.h"
#include "protocol/frame.h"

namespace kalvane::api {

namespace {
// Compares spelling only, ignoring case: "PBX" equals "pbx", but "pbx" and "pbx:4569" are
// different hosts. The casts matter because tolower is undefined for negative char values.
bool same_host(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

int Engine::set_account_security(const std::string& user, const std::string& pass,
                                 const std::string& host, int flags) {
  std::string error;
  // Parsed only to reject a malformed host; the entry keeps the text as given.
  if (!transport::parse_host_port(host, &error)) {
    text(IAXC_TEXT_TYPE_ERROR, -1,
         "Cannot set the security of " + user + "@" + host + ": " + error);
    return -1;
  }
  auto it = std::find_if(security_.begin(), security_.end(), [&](const SecurityEntry& e) {
    return e.user == user && same_host(e.host, host);
  });
  if (it == security_.end()) {
    security_.push_back(SecurityEntry{user, host, pass, flags});
  } else {
    it->secret = pass;
    it->flags = flags;
  }
  // Read back from the stored entry and handed to registrations that already exist, so a changed
  // rule reaches them without registering anew.
  const bool refuse = !security_for(user, host).plaintext_allowed();
  for (auto& [id, entry] : registrations_) {
    const session::Account& account = entry->registration->account();
    if (account.user == user && same_host(account.host, host)) {
      entry->registration->set_no_plaintext(refuse);
    }
  }
  return 0;
}

// An account without an entry gets the defaults of CallSecurity.
session::CallSecurity Engine::security_for(const std::string& user, const std::string& host) const {
  session::CallSecurity s;
  for (const SecurityEntry& e : security_) {
    if (e.user != user || !same_host(e.host, host)) continue;
    s.encryption = e.flags & IAXC_ENCRYPTION_MASK;
    s.no_plaintext = (e.flags & IAXC_SECURITY_NO_PLAINTEXT) != 0;
    s.secret = e.secret;
  }
  return s;
}

// Registrations come first, so a server we register with gets its account's rules even if a peer
// entry names the same address.
session::CallSecurity Engine::incoming_security(const SocketAddress& from) const {
  // The server of a registration: that account's rules and password.
  for (const auto& [id, entry] : registrations_) {
    if (!(entry->server == from)) continue;
    const session::Account& account = entry->registration->account();
    session::CallSecurity s = security_for(account.user, account.host);
    // Only the secret falls back to the registration's password; the encryption and plaintext
    // rules stay as security_for gave them.
    if (s.secret.empty()) s.secret = account.password;
    return s;
  }
  // A host named with its address (peer to peer).
  for (const SecurityEntry& e : security_) {
    auto hp = transport::parse_host_port(e.host);
    if (!hp) continue;
    // Only numeric hosts can match here. A name is not looked up, so its entry applies to incoming
    // calls only through a registration.
    auto address = SocketAddress::from_numeric(hp->host, hp->port);
    if (address && *address == from) return security_for(e.user, e.host);
  }
  return {};
}

void Engine::warn_once(const std::string& account, const std::string& message) {
  // insert reports true only the first time an account is seen, so later warnings for it are
  // dropped, even with another message.
  if (warned_plaintext_.insert(account).second) text(IAXC_TEXT_TYPE_NOTICE, -1, message);
}

}  // namespace kalvane::api
