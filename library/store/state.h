#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/result.h"
#include "platform/sqlite/sqlite.h"

namespace tessary::library {

// Small named values the app keeps in the library for its next start (library_state).

// The value kept under `key`; nothing when none is.
[[nodiscard]] Result<std::optional<std::string>> read_state(sqlite::Database& db, std::string_view key);
// Keeps `value` under `key`, in place of any value there.
[[nodiscard]] Status keep_state(sqlite::Database& db, std::string_view key, std::string_view value);

}  // namespace tessary::library
