#pragma once

#include <functional>

namespace tessary {

// One Tessary per desktop session: the first launch owns the application id on the session bus;
// a later launch asks it to show its window and steps aside. Without a session bus every launch
// runs on its own.
enum class Launch { kFirst, kHandedOver };

// Claims the application id; kHandedOver means the running instance was asked to show itself and
// this process should exit. Call on the main thread before anything else starts.
[[nodiscard]] Launch claim_single_instance(const char* application_id);

// What the running instance does when a later launch hands over; runs on the main thread.
void when_launched_again(std::function<void()> show);

}  // namespace tessary
