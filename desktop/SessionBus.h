// Whether the user's session bus is there and who serves a name on it.
#pragma once

// True when a session bus is named in the environment. Without one nothing
// here starts a bus of its own (no autolaunch): notifications and the
// StatusNotifierItem are left out.
bool HaveSessionBus();
// True when `name` has an owner on the session bus.
bool BusNameHasOwner(const char* name);
// True when the notification server names `capability` (for example
// "body-markup") among its capabilities.
bool NotificationServerHas(const char* capability);
