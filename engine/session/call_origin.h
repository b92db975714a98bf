// Which of our registrations an incoming call came through: the program
// files the call under that account (or under none for a call from a peer
// we are not registered with).
#pragma once

#include <string>
#include <vector>

#include "transport/address.h"

namespace kalvane::session {

struct RegisteredServer {
  int id = -1;                      // the registration's id
  transport::SocketAddress server;  // its server's resolved address; empty until known
  std::string user;                 // the user name it registers
};

// The id of the registration whose server sent a NEW from `from` with the
// called number `called`: among several registrations at that server the
// one whose user name is the called number, else the one with the lowest
// id; -1 when no registration's server is `from`.
int registration_for_call(const std::vector<RegisteredServer>& registrations,
                          const transport::SocketAddress& from, const std::string& called);

}  // namespace kalvane::session
