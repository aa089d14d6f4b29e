#pragma once

namespace tessary {

// How the app's process uses malloc, set before any thread starts. All threads share two arenas:
// with one per thread each keeps the memory its thread freed, and a long-running app's footprint
// creeps up. Blocks of 4 MiB and more are always mapped on their own and handed back when freed:
// left to itself, malloc raises that bound to the largest block freed so far, and the big buffers
// a payload grows through then stay behind in the heap. Up to 8 MiB freed at the heap's top is
// kept for the next request rather than handed back and faulted in again.
void use_app_malloc_policy();

}  // namespace tessary
