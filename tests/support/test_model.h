#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "meaning/hub_download.h"
#include "meaning/model_files.h"

namespace tessary::testing {

// The real model for tests: TESSARY_MODEL_DIR when set, else fetched once per machine from the
// hub (through the app's own download) into ~/.cache/tessary-tests and reused. Nothing, with
// why in `why`, where neither is reachable.
inline std::optional<std::filesystem::path> test_model_folder(std::string* why) {
  if (auto named = meaning::named_model_folder()) {
    if (*named) return named->value().dir;
    *why = named->error();
    return std::nullopt;
  }
  const char* cache_home = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path cache = cache_home != nullptr && *cache_home
                                    ? std::filesystem::path(cache_home)
                                    : std::filesystem::path(home != nullptr ? home : "/tmp") / ".cache";
  const auto support = cache / "tessary-tests";
  if (auto kept = meaning::downloaded_model(support)) return kept->dir;
  std::error_code ignored;
  std::filesystem::create_directories(support, ignored);
  // One test process fetches while the others wait for it.
  int lock = ::open((support / "fetch.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock >= 0) ::flock(lock, LOCK_EX);
  std::optional<std::filesystem::path> found;
  if (auto kept = meaning::downloaded_model(support)) {
    found = kept->dir;
  } else {
    const auto hub = meaning::HubSettings::from_environment();
    auto revision = meaning::hub_revision(hub, meaning::kModelId);
    if (!revision) {
      *why = "no model: TESSARY_MODEL_DIR is not set and the hub cannot be reached (" + revision.error() + ")";
    } else {
      const auto dir = meaning::model_folder(support, meaning::kModelId, revision.value());
      auto fetched =
          meaning::download_model(hub, meaning::kModelId, revision.value(), meaning::model_file_names(), dir, nullptr);
      if (fetched && meaning::keep_revision(support, meaning::kModelId, revision.value())) {
        found = dir;
      } else {
        *why =
            "the model could not be fetched: " + (fetched ? std::string("its revision was not kept") : fetched.error());
      }
    }
  }
  if (lock >= 0) ::close(lock);
  return found;
}

}  // namespace tessary::testing
