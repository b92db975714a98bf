// The session-bus stand-ins of desktop_bus.py, read while the window runs.
#pragma once

#include <string>
#include <vector>

#include "E2eSupport.h"
#include "iaxpeer/peer_process.h"
#include "iaxpeer/wait_scale.h"

namespace e2e {

class DesktopBus {
 public:
  DesktopBus() : process_({DESKTOP_PYTHON, DESKTOP_BUS_PY}) {
    ready_ = !process_.WaitFor("\"listening\"", kalvane::test::ScaledWaitMs(15000)).empty();
  }
  bool ready() const { return ready_; }
  void Send(const std::string& json) { process_.Send(json); }
  // The next event line containing all of `parts`, "" after timeoutMs;
  // lines before it are passed over.
  std::string WaitFor(const std::vector<std::string>& parts, int timeoutMs = 15000) {
    return WaitForLine(process_, parts, timeoutMs);
  }
  // The tray item's properties, asked until `part` shows in them.
  std::string ItemShowing(const std::string& part, int timeoutMs = 15000) {
    std::string last;
    PumpUntil(
        [&] {
          Send(R"({"cmd": "item"})");
          last = WaitFor({"\"event\": \"item\""}, 5000);
          return last.find(part) != std::string::npos;
        },
        timeoutMs);
    return last;
  }

 private:
  kalvane::test::PeerProcess process_;
  bool ready_ = false;
};

}  // namespace e2e
