#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/result.h"

namespace tessary::meaning {

// How far a download has come: bytes of all the files, done and in all.
struct DownloadProgress {
  uint64_t done = 0;
  uint64_t total = 0;
};

// One file of a model's revision on the hub, with what the hub says its bytes hash to: the
// SHA-256 of a large (LFS) file, or the git blob id of a small one.
struct HubFile {
  std::string path;
  uint64_t size = 0;
  std::string sha256;    // large files
  std::string git_blob;  // small files
};

// Where the hub is and how to speak to it, from the settings its own clients read: HF_ENDPOINT
// (https://huggingface.co), HF_TOKEN (sent, never shown), HF_HUB_OFFLINE, and the time limits
// HF_HUB_ETAG_TIMEOUT (metadata, 10 s) and HF_HUB_DOWNLOAD_TIMEOUT (a stall in a file, 10 s).
struct HubSettings {
  std::string endpoint = "https://huggingface.co";
  std::string token;
  bool offline = false;
  long metadata_seconds = 10;
  long stall_seconds = 10;

  [[nodiscard]] static HubSettings from_environment();
};

// The revision `main` names now, and its files.
[[nodiscard]] Result<std::string> hub_revision(const HubSettings& hub, const std::string& model_id);
[[nodiscard]] Result<std::vector<HubFile>> hub_files(const HubSettings& hub, const std::string& model_id,
                                                     const std::string& revision);

// Fetches `names` of the revision into `dir` as the hub's clients do: each file goes to
// "<name>.incomplete" first and takes up where an earlier try stopped, is checked against the
// hub's hash, and only then takes its name; a file already there and sound is kept. `progress`
// is told as bytes arrive; setting `cancel` stops at the next chunk.
[[nodiscard]] Status download_model(const HubSettings& hub, const std::string& model_id, const std::string& revision,
                                    const std::vector<std::string>& names, const std::filesystem::path& dir,
                                    const std::function<void(DownloadProgress)>& progress,
                                    const std::atomic<bool>* cancel = nullptr);

// The hashes the hub gives, of a file on disk.
[[nodiscard]] Result<std::string> file_sha256(const std::filesystem::path& file);
[[nodiscard]] Result<std::string> file_git_blob(const std::filesystem::path& file);

}  // namespace tessary::meaning
