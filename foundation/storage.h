#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessary {

// HOME/Library/Application Support/Tessary; without HOME the working directory takes its
// place, and "." when that cannot be read either. Never touches the disk.
std::filesystem::path app_support_dir();

// $XDG_CONFIG_HOME (or HOME/.config) joined with the application identifier: where the
// library database lives.
std::filesystem::path app_config_dir();

// $XDG_RUNTIME_DIR/tessary, or the support folder without that variable: where the running app
// tells the designer's own tools how to reach it.
std::filesystem::path app_runtime_dir();

// Writes all of `bytes` to a file descriptor, resuming after interrupted or short writes.
// False on failure, with errno telling why.
bool write_fully(int fd, std::string_view bytes);

// Writes `contents` to a temporary file beside `path` and renames it into place, so a reader
// never sees a half-written file; the file is readable by its owner only. Creates missing
// parent folders. Returns the system's error text on failure, empty on success.
std::string write_file_atomically(const std::filesystem::path& path, std::string_view contents);

// The bytes of a regular file of at most `most_bytes`, opened without following a link in its
// place; nothing for anything else (a link, a folder, a device, a bigger file) or a file that
// cannot be read.
std::optional<std::string> read_regular_file(const std::filesystem::path& path, size_t most_bytes);

}  // namespace tessary
