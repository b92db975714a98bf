// Event pumping for tests that drive the window: shared by the GUI tests
// (engine test double) and the end-to-end tests (real engine).
#pragma once

#include <functional>

namespace harness {

// Processes pending events until none are left (and at least once).
void Pump();
// Keeps processing events until pred() holds or about timeoutMs passed;
// returns pred().
bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 3000);

}  // namespace harness
