/*
 * Maps a weights file and turns its JSON header into a table of tensor views, without copying any
 * weights. open maps the file, then read_header checks each entry against the data that follows
 * the header. The views point into the mapping, so they are valid only while the SafetensorsFile
 * that owns it, or the one it was moved into, is alive.
 */
#include "meaning/engine/safetensors.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <nlohmann/json.hpp>

namespace tessary::meaning {
namespace {

// Zero marks a type that read_header must refuse.
size_t element_bytes(const std::string& dtype) {
  if (dtype == "F32") return 4;
  if (dtype == "F16" || dtype == "BF16") return 2;
  return 0;
}

// The header's promise for each tensor, held to the bytes the file has.
Result<std::map<std::string, TensorView>> read_header(const std::byte* file, size_t size) {
  if (size < 8) return fail(ErrorKind::kDamaged, "The model's weights file is too short");
  uint64_t header_bytes = 0;
  std::memcpy(&header_bytes, file, 8);
  // Subtracting from the size, known to be at least 8 here, avoids the overflow that adding to a
  // huge header length could cause. The header may take 100 MiB at most.
  if (header_bytes > size - 8 || header_bytes > (100u << 20)) {
    return fail(ErrorKind::kDamaged, "The model's weights file has a header longer than the file");
  }
  auto header = nlohmann::json::parse(reinterpret_cast<const char*>(file) + 8,
                                      reinterpret_cast<const char*>(file) + 8 + header_bytes, nullptr, false);
  if (!header.is_object()) return fail(ErrorKind::kDamaged, "The model's weights file has no readable header");
  const std::byte* data = file + 8 + header_bytes;
  const size_t data_bytes = size - 8 - header_bytes;
  std::map<std::string, TensorView> tensors;
  for (const auto& [name, entry] : header.items()) {
    if (name == "__metadata__") continue;
    auto bad = [&name](const char* why) { return fail(ErrorKind::kDamaged, "The model's tensor " + name + " " + why); };
    // The types are checked before any get(), which would throw on a value of another kind.
    if (!entry.is_object() || !entry.contains("dtype") || !entry["dtype"].is_string() || !entry.contains("shape") ||
        !entry["shape"].is_array() || !entry.contains("data_offsets") || !entry["data_offsets"].is_array() ||
        entry["data_offsets"].size() != 2) {
      return bad("is described in a way the app cannot read");
    }
    TensorView view;
    view.dtype = entry["dtype"].get<std::string>();
    const size_t element = element_bytes(view.dtype);
    if (element == 0) return bad(("has a type the app cannot read: " + view.dtype).c_str());
    // Starting at one gives a tensor with an empty shape its single element.
    uint64_t count = 1;
    for (const auto& side : entry["shape"]) {
      if (!side.is_number_unsigned() || side.get<uint64_t>() > (1u << 30)) return bad("has a shape out of range");
      view.shape.push_back(static_cast<int64_t>(side.get<uint64_t>()));
      count *= side.get<uint64_t>();
      if (count > (uint64_t{1} << 34)) return bad("is larger than any model the app reads");
    }
    const auto& offsets = entry["data_offsets"];
    if (!offsets[0].is_number_unsigned() || !offsets[1].is_number_unsigned()) return bad("has offsets out of range");
    const uint64_t begin = offsets[0].get<uint64_t>(), end = offsets[1].get<uint64_t>();
    // An F32 tensor of shape [2, 3] needs 6 × 4 = 24 bytes, so offsets 8 and 32 fit. Testing begin
    // > end first keeps the subtraction from wrapping.
    if (begin > end || end > data_bytes || end - begin != count * element) {
      return bad("does not fit the file or its own shape");
    }
    view.data = data + begin;
    view.bytes = end - begin;
    tensors.emplace(name, std::move(view));
  }
  return tensors;
}

}  // namespace

Result<SafetensorsFile> SafetensorsFile::open(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(ErrorKind::kNotFound, "Could not open " + path.string() + ": " + std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail(ErrorKind::kDamaged, path.string() + " is not a regular file");
  }
  SafetensorsFile file;
  file.size_ = static_cast<size_t>(info.st_size);
  // An empty file cannot be mapped, so it takes the same failure path. The mapping outlives the
  // descriptor, which is closed right after.
  void* mapped = file.size_ > 0 ? ::mmap(nullptr, file.size_, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
  ::close(fd);
  if (mapped == MAP_FAILED) return fail(ErrorKind::kDamaged, "Could not map " + path.string());
  // Set before the header is read, so that a bad header's early return unmaps the file through the
  // destructor.
  file.mapped_ = mapped;
  auto tensors = read_header(static_cast<const std::byte*>(mapped), file.size_);
  if (!tensors) return tensors.failure();
  file.tensors_ = std::move(tensors.value());
  return file;
}

SafetensorsFile::SafetensorsFile(SafetensorsFile&& other) noexcept
    : mapped_(other.mapped_), size_(other.size_), tensors_(std::move(other.tensors_)) {
  // Only one object may unmap the file. The address does not change in a move, so the views taken
  // over stay valid.
  other.mapped_ = nullptr;
  other.size_ = 0;
}

SafetensorsFile::~SafetensorsFile() {
  if (mapped_ != nullptr) ::munmap(mapped_, size_);
}

}  // namespace tessary::meaning
