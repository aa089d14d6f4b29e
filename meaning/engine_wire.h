#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What the app and the engine's process say to each other over their socket, in this machine's
// byte order. Each request is a kind byte and a count; each answer 'K' and floats, or 'E' and
// the failure's text. The engine's first word is 'K' with the picture side and the dimensions.
namespace tessary::meaning::wire {

inline constexpr char kTexts = 'T';     // count texts, each a length and its bytes
inline constexpr char kPictures = 'P';  // count prepared pictures, as one length and its bytes
inline constexpr char kOk = 'K';
inline constexpr char kFailed = 'E';

// The most one message may carry: a batch of pictures is a few megabytes.
inline constexpr uint32_t kMostBytes = 256u << 20;

// Reads or writes exactly `size` bytes; false when the other side has gone.
bool read_exactly(int fd, void* out, size_t size);
bool write_exactly(int fd, const void* data, size_t size);

bool read_u32(int fd, uint32_t* value);
void put_u32(std::string& out, uint32_t value);
void put_text(std::string& out, std::string_view text);

}  // namespace tessary::meaning::wire
