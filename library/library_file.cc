#include "library/library_file.h"

#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>

#include "foundation/json_text.h"
#include "library/store/schema.h"

namespace tessary::library {
namespace {

// The first free "<stem>.damaged-<stamp>[-n].db" beside the file.
std::filesystem::path kept_name(const std::filesystem::path& file, const std::string& stamp) {
  std::string safe;
  for (char c : stamp) safe.push_back(c == ':' ? '-' : c);
  const std::string base = file.stem().string() + ".damaged-" + safe;
  std::filesystem::path candidate = file.parent_path() / (base + file.extension().string());
  for (int n = 2; std::filesystem::exists(candidate); ++n) {
    candidate = file.parent_path() / (base + "-" + std::to_string(n) + file.extension().string());
  }
  return candidate;
}

// Whether a file is there whose first bytes are not those every SQLite database starts with. Such
// a file is put aside before SQLite opens it, so that nothing of it (its log least of all) changes.
bool foreign_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  char header[16] = {};
  in.read(header, sizeof header);
  if (in.gcount() == 0) return false;  // empty: SQLite makes a new library of it
  return in.gcount() < static_cast<std::streamsize>(sizeof header) || std::memcmp(header, "SQLite format 3", 16) != 0;
}

}  // namespace

OpenedLibrary open_library_file(const std::filesystem::path& file, const std::string& stamp, Library::Clock clock) {
  OpenedLibrary opened;
  Error failure = fail(ErrorKind::kDamaged, "file is not a database");
  if (!foreign_file(file)) {
    auto library = Library::open(file, std::move(clock));
    if (library) {
      opened.library = std::move(library.value());
      return opened;
    }
    failure = library.failure();
  }
  opened.problem.message = failure.message;
  if (failure.kind == ErrorKind::kNewerVersion) {
    opened.problem.kind = LibraryProblem::Kind::kNewer;
    return opened;
  }
  if (failure.kind != ErrorKind::kDamaged) {
    opened.problem.message = "Tessary could not open the library: " + failure.message;
    return opened;
  }
  // The log and shared-memory files go with the database, so nothing of it is read back later.
  const std::filesystem::path kept = kept_name(file, stamp);
  std::error_code error;
  std::filesystem::rename(file, kept, error);
  if (error) {
    opened.problem.message = "The library file is damaged, and Tessary could not put it aside: " + error.message();
    return opened;
  }
  for (const char* suffix : {"-wal", "-shm"}) {
    std::error_code ignored;
    std::filesystem::path companion = file.string() + suffix;
    if (std::filesystem::exists(companion, ignored))
      std::filesystem::rename(companion, kept.string() + suffix, ignored);
  }
  opened.problem.kind = LibraryProblem::Kind::kDamaged;
  opened.problem.kept_as = kept;
  opened.problem.message = "The library file is damaged, so Tessary cannot open it. It has been kept, unchanged, as " +
                           kept.string() + ". Start a fresh library to go on; your Figma files can be indexed again.";
  return opened;
}

std::string library_state_json(const Library* library, const LibraryProblem& problem) {
  if (library != nullptr) return R"({"state":"open"})";
  const char* state = problem.kind == LibraryProblem::Kind::kDamaged ? "damaged"
                      : problem.kind == LibraryProblem::Kind::kNewer ? "newer"
                                                                     : "failed";
  std::string out = std::string(R"({"state":")") + state + R"(","message":)" + json_string(problem.message);
  if (!problem.kept_as.empty()) out += ",\"keptAs\":" + json_string(problem.kept_as.string());
  return out + "}";
}

}  // namespace tessary::library
