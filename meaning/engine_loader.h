#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/result.h"
#include "meaning/encoder.h"

struct TessaryMeaningEngine;
struct TessaryTokenizer;

namespace tessary::meaning {

// The meaning engine in this process, loaded from its module (libtorch comes with it) with one
// model open. The app runs it in a process of its own (engine_process.h), which gives all of
// its memory back when it ends; libtorch, once loaded, stays. Not thread-safe: one caller at a
// time.
class MeaningEngine final : public Encoder {
 public:
  // Loads the two modules from `modules` (the model's and the tokenizer's) and opens the model
  // folder; the engine's work runs on `threads` threads, which take the loading thread's
  // priority.
  [[nodiscard]] static Result<std::unique_ptr<MeaningEngine>> load(const std::filesystem::path& modules,
                                                                   const std::filesystem::path& model_dir, int threads);
  ~MeaningEngine() override;
  MeaningEngine(const MeaningEngine&) = delete;
  MeaningEngine& operator=(const MeaningEngine&) = delete;

  // Where the modules are: TESSARY_MEANING_MODULES when set, else beside the binary, else the
  // package's library folder.
  [[nodiscard]] static std::filesystem::path default_modules();

  [[nodiscard]] int dimensions() const override { return dimensions_; }
  [[nodiscard]] int picture_side() const override { return picture_side_; }

  [[nodiscard]] Result<std::vector<int64_t>> token_ids(const std::string& text);
  [[nodiscard]] Result<std::vector<float>> embed_texts(const std::vector<std::string>& texts) override;
  [[nodiscard]] Result<std::vector<float>> embed_pictures(const std::vector<uint8_t>& rgb, size_t count) override;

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
