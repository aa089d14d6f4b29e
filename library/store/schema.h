#pragma once

#include "foundation/result.h"
#include "platform/sqlite/sqlite.h"

namespace tessary::library {

// The library's schema version this build writes; a file from a later one is refused.
inline constexpr int kSchemaVersion = 5;
// How the refusal of a library saved by a newer version of the app begins.
inline constexpr char kNewerLibrary[] = "This library was saved by a newer version of Tessary";

// Refuses, touching nothing, a library file written by a later version than this one.
[[nodiscard]] Status check_version(sqlite::Database& db);

// Brings the library database up to kSchemaVersion. Each step runs once, in its own
// transaction, and is recorded in the file; a step that fails is rolled back and reported, and
// the later ones are not tried. A file already past kSchemaVersion is refused untouched.
[[nodiscard]] Status migrate(sqlite::Database& db);

// Connection settings of the library: write-ahead journal, NORMAL sync (a crash of the app
// never loses a committed save; a power cut may lose the last ones, never the file), a busy
// time-out.
[[nodiscard]] Status configure_connection(sqlite::Database& db);

}  // namespace tessary::library
