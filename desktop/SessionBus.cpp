/*
 * Asks the session bus yes-or-no questions, with one blocking helper making the calls. The helper
 * gives null for a missing bus, a failed connection or a failed call, and the questions read null
 * as "no".
 */
#include "desktop/SessionBus.h"

#include <gio/gio.h>

#include <cstdlib>

bool HaveSessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // A variable that is set but empty counts as no bus.
  return address && *address;
}

namespace {

// The reply of a call to the bus, or null; the caller unrefs it.
GVariant* CallBus(const char* service, const char* path, const char* interface, const char* method,
                  GVariant* arguments, const GVariantType* reply) {
  if (!HaveSessionBus()) {
    // The arguments usually arrive with a floating reference that the bus call would take over. As
    // no call is made here, sinking and dropping it frees them.
    if (arguments) g_variant_unref(g_variant_ref_sink(arguments));
    return nullptr;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    if (arguments) g_variant_unref(g_variant_ref_sink(arguments));
    return nullptr;
  }
  // Takes over floating arguments, checks the reply against the expected type and waits at most
  // 2000 ms, during which the calling thread stands still.
  GVariant* answer =
      g_dbus_connection_call_sync(bus, service, path, interface, method, arguments, reply,
                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  g_clear_error(&error);
  g_object_unref(bus);
  return answer;
}

}  // namespace

bool NotificationServerHas(const char* capability) {
  GVariant* reply =
      CallBus("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
              "org.freedesktop.Notifications", "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"));
  if (!reply) return false;
  GVariantIter* names = nullptr;
  const gchar* name = nullptr;
  bool found = false;
  g_variant_get(reply, "(as)", &names);
  // "&s" borrows each string from the reply, so leaving the loop early on a match leaks nothing,
  // but the reply must outlive the loop.
  while (!found && g_variant_iter_loop(names, "&s", &name))
    found = g_strcmp0(name, capability) == 0;
  g_variant_iter_free(names);
  g_variant_unref(reply);
  return found;
}

bool BusNameHasOwner(const char* name) {
  GVariant* reply = CallBus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                            "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"));
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  return owned;
}
