#include "platform/desktop/single_instance.h"

#include <gio/gio.h>

#include <cstdio>

namespace tessary {
namespace {

GApplication* application = nullptr;          // the main thread's only
std::function<void()>* show_again = nullptr;  // the main thread's only

void on_activate(GApplication*, gpointer) {
  std::fprintf(stderr, "Tessary: another launch asked for the window\n");
  if (show_again != nullptr && *show_again) (*show_again)();
}

}  // namespace

Launch claim_single_instance(const char* application_id) {
  if (!g_application_id_is_valid(application_id)) return Launch::kFirst;
  application = g_application_new(application_id, G_APPLICATION_DEFAULT_FLAGS);
  GError* error = nullptr;
  if (!g_application_register(application, nullptr, &error)) {
    // No session bus (or no name on it): this launch runs alone.
    g_clear_error(&error);
    return Launch::kFirst;
  }
  if (g_application_get_is_remote(application)) {
    g_application_activate(application);
    // The request goes out before this process leaves.
    if (GDBusConnection* bus = g_application_get_dbus_connection(application)) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    return Launch::kHandedOver;
  }
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), nullptr);
  return Launch::kFirst;
}

void when_launched_again(std::function<void()> show) {
  if (show_again == nullptr) show_again = new std::function<void()>();
  *show_again = std::move(show);
}

}  // namespace tessary
