#pragma once

#include <functional>

namespace tessary {

// Runs `task` on the main thread's event loop (GLib default context); callable from any thread.
void post_to_main_thread(std::function<void()> task);

}  // namespace tessary
