/*
 * Finds the model's folder on disk and fixes the layout it is kept in. A folder named in the
 * environment is judged by named_model_folder, and a downloaded one is found by downloaded_model
 * through the small revision note that keep_revision writes. The note is written last, after the
 * files of that revision are in model_folder.
 */
#include "meaning/model_files.h"

#include <fstream>

#include "foundation/environment.h"
#include "foundation/storage.h"

namespace tessary::meaning {
namespace {

bool holds_every_file(const std::filesystem::path& dir) {
  std::error_code ignored;
  for (const auto& name : model_file_names()) {
    if (!std::filesystem::is_regular_file(dir / name, ignored)) return false;
  }
  return true;
}

std::string folder_name(const std::string& model_id) {
  std::string name = model_id;
  // Searching on from at + 2 steps over the two dashes just put in: "org/name" becomes
  // "org--name".
  for (size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 2)) name.replace(at, 1, "--");
  return name;
}

}  // namespace

const std::vector<std::string>& model_file_names() {
  static const std::vector<std::string> names = {"config.json",           "preprocessor_config.json",
                                                 "tokenizer_config.json", "special_tokens_map.json",
                                                 "spiece.model",          "model.safetensors"};
  return names;
}

// Nothing means the variable is not set, so the caller may look elsewhere; a failure means it is
// set but the folder won't do.
std::optional<Result<ModelFolder>> named_model_folder() {
  const std::string named = env_or("TESSARY_MODEL_DIR", "");
  if (named.empty()) return std::nullopt;
  std::error_code ignored;
  for (const auto& name : model_file_names()) {
    // Three of the six files are required here, while a downloaded model must have all six.
    if (name != "model.safetensors" && name != "config.json" && name != "spiece.model") continue;
    if (!std::filesystem::is_regular_file(std::filesystem::path(named) / name, ignored)) {
      return Result<ModelFolder>(
          fail(ErrorKind::kNotFound, "The model folder " + named + " (TESSARY_MODEL_DIR) has no " + name));
    }
  }
  return Result<ModelFolder>(ModelFolder{named, kModelId, "folder"});
}

std::filesystem::path models_root(const std::filesystem::path& support_dir) { return support_dir / "models"; }

std::filesystem::path model_folder(const std::filesystem::path& support_dir, const std::string& model_id,
                                   const std::string& revision) {
  return models_root(support_dir) / folder_name(model_id) / revision;
}

std::optional<ModelFolder> downloaded_model(const std::filesystem::path& support_dir, const std::string& model_id) {
  std::ifstream kept(models_root(support_dir) / folder_name(model_id) / "revision");
  std::string revision;
  // The line becomes a folder name in the path, so a slash or ".." is refused to keep it inside
  // the model's own folder.
  if (!std::getline(kept, revision) || revision.empty() || revision.find('/') != std::string::npos ||
      revision.find("..") != std::string::npos) {
    return std::nullopt;
  }
  auto dir = model_folder(support_dir, model_id, revision);
  if (!holds_every_file(dir)) return std::nullopt;
  return ModelFolder{dir, model_id, revision};
}

// Does not look at the files itself; downloaded_model does so whenever it reads the note.
Status keep_revision(const std::filesystem::path& support_dir, const std::string& model_id,
                     const std::string& revision) {
  if (auto failed =
          write_file_atomically(models_root(support_dir) / folder_name(model_id) / "revision", revision + "\n");
      !failed.empty()) {
    return fail("Could not note the model's revision: " + failed);
  }
  return ok_status();
}

}  // namespace tessary::meaning
