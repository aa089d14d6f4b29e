/*
 * Makes random values, digests and comparisons from the kernel's generator and OpenSSL. Random hex
 * and digests share one hex writer, and a generator failure is passed up as a value before any hex
 * is made.
 */
#include "foundation/secrets.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tessary {
namespace {

std::string hex_of(const unsigned char* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (size_t i = 0; i < size; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0f];
  }
  return out;
}

}  // namespace

Status random_bytes(void* out, size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  size_t filled = 0;
  while (filled < size) {
    ssize_t got = ::getrandom(bytes + filled, size - filled, 0);
    // A signal can interrupt the call before any byte arrives; that means try again, not fail.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return fail(std::string("The system gave no random bytes: ") + std::strerror(errno));
    // The kernel may give fewer bytes than asked, so the next round continues behind them.
    filled += static_cast<size_t>(got);
  }
  return ok_status();
}

Result<std::string> random_hex(size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  if (auto filled = random_bytes(buffer.data(), bytes); !filled) return filled.failure();
  return hex_of(buffer.data(), bytes);
}

std::string sha256_hex(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return hex_of(digest, sizeof digest);
}

bool same_secret(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp reads the same number of bytes from both sides, so the lengths must match first.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tessary
