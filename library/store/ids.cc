#include "library/store/ids.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#include "foundation/secrets.h"

namespace tessary::library {
namespace {

// Event ids need not be secret: when the kernel gives no random bytes, a generator does.
void random_bytes(uint8_t* out, size_t size) {
  if (tessary::random_bytes(out, size)) return;
  thread_local std::mt19937_64 fallback{std::random_device{}()};
  for (size_t filled = 0; filled < size; ++filled) out[filled] = static_cast<uint8_t>(fallback());
}

}  // namespace

std::string file_row_id(std::string_view workspace_id, std::string_view file_key) {
  std::string id = "file-";
  id.append(workspace_id).append("-").append(file_key);
  return id;
}

std::string node_row_id(std::string_view file_id, std::string_view node_id) {
  std::string id(file_id);
  id.append("-").append(node_id);
  return id;
}

namespace {

// FNV-1a over the bytes in turn, so the parts of an id hash as the whole does.
uint64_t fnv(uint64_t hash, std::string_view bytes) {
  for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3ULL;
  return hash;
}

constexpr uint64_t kFnvStart = 0xcbf29ce484222325ULL;

}  // namespace

uint64_t node_row_hash(std::string_view file_id, std::string_view node_id) {
  return fnv(fnv(fnv(kFnvStart, file_id), "-"), node_id);
}

uint64_t node_row_hash(std::string_view row_id) { return fnv(kFnvStart, row_id); }

std::string new_event_id(std::string_view prefix) {
  uint8_t bytes[16];
  random_bytes(bytes, sizeof bytes);
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  std::string id(prefix);
  id.append("-").append(text);
  return id;
}

}  // namespace tessary::library
