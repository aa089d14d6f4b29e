#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessary::figma {

// The on-disk copy of successful file answers made for login sessions, kept in the folder
// figma-api-cache of the application support folder and used when Figma later answers the
// same request path with 429. Only paths that start with "/files/" are ever stored or read.
// There is no lock: each write replaces the file atomically, so a reader sees either the old
// or the new answer, never half of one.

// The file name of a request path: the path's bytes in base64url without padding, ".json".
[[nodiscard]] std::string figma_response_cache_name(std::string_view path);

// Application support folder / figma-api-cache / the file name.
[[nodiscard]] std::filesystem::path figma_response_cache_path(std::string_view path);

// The stored answer for `path`, or nothing when there is none, it cannot be read, it is not
// UTF-8 text, or `path` is not a file path.
[[nodiscard]] std::optional<std::string> read_cached_figma_response(std::string_view path);

// Stores `body` for a "/files/" path (other paths are ignored), replacing any earlier copy.
// Never fails towards the caller: a failed write is reported on standard error as
// "Tessary could not cache Figma response for {path}: {reason}".
void write_cached_figma_response(std::string_view path, std::string_view body);

}  // namespace tessary::figma
