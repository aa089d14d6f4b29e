#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>

#include "foundation/result.h"
#include "meaning/encoder.h"

namespace tessary::meaning {

// The meaning engine in a process of its own (tessary-meaning-engine, beside the modules): the
// app asks it over a socket, and letting it go ends the process, so every byte the model and
// libtorch took goes back to the system. The process takes its starter's priority.
class EngineProcess final : public Encoder {
 public:
  static constexpr char kProgram[] = "tessary-meaning-engine";

  // Starts the engine's process with the modules in `modules` and the model in `model_dir`,
  // and waits until the model is open.
  [[nodiscard]] static Result<std::unique_ptr<EngineProcess>> start(const std::filesystem::path& modules,
                                                                    const std::filesystem::path& model_dir,
                                                                    int threads);
  ~EngineProcess() override;
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  [[nodiscard]] int dimensions() const override { return dimensions_; }
  [[nodiscard]] int picture_side() const override { return picture_side_; }
  [[nodiscard]] Result<std::vector<float>> embed_texts(const std::vector<std::string>& texts) override;
  [[nodiscard]] Result<std::vector<float>> embed_pictures(const std::vector<uint8_t>& rgb, size_t count) override;

  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  EngineProcess() = default;
  [[nodiscard]] Result<std::vector<float>> ask(const std::string& request, size_t expected_floats);

  int socket_ = -1;
  pid_t pid_ = -1;
  int dimensions_ = 0;
  int picture_side_ = 0;
};

}  // namespace tessary::meaning
