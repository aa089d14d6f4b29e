#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "library/library.h"

namespace tessary::library {

// Why the app has no library, as the interface is told.
struct LibraryProblem {
  enum class Kind { kDamaged, kNewer, kFailed };
  Kind kind = Kind::kFailed;
  std::string message;
  std::filesystem::path kept_as;  // where a damaged file was put aside
};

struct OpenedLibrary {
  std::unique_ptr<Library> library;  // none when there is a problem
  LibraryProblem problem;
};

// Opens the library at `file`. A damaged file (not a database, or one SQLite finds malformed) is
// renamed aside under a dated name beside it, never deleted, and the problem says where; a file
// from a newer version of the app is left as it is. `stamp` dates the kept name; `clock` is the
// library's (tests set their own).
[[nodiscard]] OpenedLibrary open_library_file(const std::filesystem::path& file, const std::string& stamp,
                                              Library::Clock clock = {});

// {"state":"open"} or {"state":"damaged"|"newer"|"failed","message":…,"keptAs":…}.
[[nodiscard]] std::string library_state_json(const Library* library, const LibraryProblem& problem);

}  // namespace tessary::library
