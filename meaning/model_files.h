#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/result.h"

namespace tessary::meaning {

// The model search by meaning uses, by its name on the Hugging Face hub. SigLIP's base model,
// since the hub this app was built against serves it (and not CLIP's).
inline constexpr char kModelId[] = "google/siglip-base-patch16-224";
// About how much it downloads, for the designer to decide.
inline constexpr long long kModelDownloadBytes = 814'000'000;

// The files the engine reads, in the hub's layout.
[[nodiscard]] const std::vector<std::string>& model_file_names();

// A model on disk: its folder, and which revision of the hub's files it holds ("folder" for one
// the designer named).
struct ModelFolder {
  std::filesystem::path dir;
  std::string model_id;
  std::string revision;
};

// The folder TESSARY_MODEL_DIR names, when it is set; a failure when it lacks a file.
[[nodiscard]] std::optional<Result<ModelFolder>> named_model_folder();

// Where downloaded models are kept: <support>/models/<org>--<name>/<revision>/, with the
// revision in use written to <org>--<name>/revision.
[[nodiscard]] std::filesystem::path models_root(const std::filesystem::path& support_dir);
[[nodiscard]] std::filesystem::path model_folder(const std::filesystem::path& support_dir, const std::string& model_id,
                                                 const std::string& revision);
// The downloaded model ready to use (every file there), if there is one.
[[nodiscard]] std::optional<ModelFolder> downloaded_model(const std::filesystem::path& support_dir,
                                                          const std::string& model_id = kModelId);
// Notes `revision` as the one in use once all its files are there.
[[nodiscard]] Status keep_revision(const std::filesystem::path& support_dir, const std::string& model_id,
                                   const std::string& revision);

}  // namespace tessary::meaning
