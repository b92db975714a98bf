// Follows the engine's registration replies and decides what the user is
// told: a registration that fails or is lost once, not on every retry.
#pragma once

#include <wx/string.h>

#include <map>

enum class RegState { None, Registered, Failed };

class RegistrationWatch {
 public:
  // What to tell the user about this reply; "" when nothing new.
  wxString OnReply(int id, int reply);
  // Registered when any registration holds; Failed when some have failed and
  // none holds; None before any reply.
  RegState Overall() const;

 private:
  struct Registration {
    bool registered = false;
    bool everRegistered = false;
    bool told = false;
  };
  std::map<int, Registration> regs_;
};
