#pragma once

#include <string>
#include <string_view>

#include "foundation/result.h"

// Secrets of the app's own making: the per-launch secret, plugin tokens, login states.
namespace tessary {

// Fills `out` with random bytes from the kernel's generator; fails only when the kernel gives none.
[[nodiscard]] Status random_bytes(void* out, size_t size);

// `bytes` random bytes from the kernel's generator, as lower-case hex; fails only when the
// kernel gives none.
[[nodiscard]] Result<std::string> random_hex(size_t bytes);

// The SHA-256 digest of `text` as lower-case hex.
[[nodiscard]] std::string sha256_hex(std::string_view text);

// Whether two secrets are equal, in a time that depends only on their lengths.
[[nodiscard]] bool same_secret(std::string_view a, std::string_view b);

}  // namespace tessary
