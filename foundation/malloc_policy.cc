/*
 * Hands glibc three process-wide malloc limits, the last two in bytes.
 */
#include "foundation/malloc_policy.h"

#include <malloc.h>

namespace tessary {

void use_app_malloc_policy() {
  mallopt(M_ARENA_MAX, 2);
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
}

}  // namespace tessary
