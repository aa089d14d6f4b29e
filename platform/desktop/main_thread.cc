/*
 * Moves the task to the heap so that it outlives the caller, then lets GLib run it once and free
 * it through the destroy callback.
 */
#include "platform/desktop/main_thread.h"

#include <glib.h>

namespace tessary {

void post_to_main_thread(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  // A caller that already owns the default context runs the task here, before this returns.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (...) {
          // Nothing may unwind into GLib.
        }
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tessary
