#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/result.h"

struct TessaryMeaningEngine;
struct TessaryTokenizer;

namespace tessary::meaning {

// The meaning engine, loaded from its module (libtorch comes with it) with one model open.
// Loading it costs nothing until search by meaning is used; letting it go hands its memory
// back. Not thread-safe: one caller at a time.
class MeaningEngine {
 public:
  // Loads the two modules from `modules` (the model's and the tokenizer's) and opens the model
  // folder; the engine's work runs on `threads` threads, which take the loading thread's
  // priority.
  [[nodiscard]] static Result<std::unique_ptr<MeaningEngine>> load(const std::filesystem::path& modules,
                                                                   const std::filesystem::path& model_dir, int threads);
  ~MeaningEngine();
  MeaningEngine(const MeaningEngine&) = delete;
  MeaningEngine& operator=(const MeaningEngine&) = delete;

  // Where the modules are: TESSARY_MEANING_MODULES when set, else beside the binary, else the
  // package's library folder.
  [[nodiscard]] static std::filesystem::path default_modules();

  [[nodiscard]] int dimensions() const { return dimensions_; }
  [[nodiscard]] int picture_side() const { return picture_side_; }

  [[nodiscard]] Result<std::vector<int64_t>> token_ids(const std::string& text);
  // Unit-length vectors, `dimensions()` floats each, one after another.
  [[nodiscard]] Result<std::vector<float>> embed_texts(const std::vector<std::string>& texts);
  // `rgb` holds `count` prepared pictures of picture_side() × picture_side() × 3 bytes.
  [[nodiscard]] Result<std::vector<float>> embed_pictures(const std::vector<uint8_t>& rgb, size_t count);

 private:
  struct Calls;
  MeaningEngine() = default;

  void* model_module_ = nullptr;
  void* tokenizer_module_ = nullptr;
  std::unique_ptr<Calls> calls_;
  TessaryMeaningEngine* engine_ = nullptr;
  TessaryTokenizer* tokenizer_ = nullptr;
  int dimensions_ = 0;
  int picture_side_ = 0;
  size_t text_length_ = 0;
};

}  // namespace tessary::meaning
