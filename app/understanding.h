#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/library_in_use.h"
#include "foundation/result.h"
#include "library/thumbnails/thumbnail_store.h"
#include "meaning/engine_loader.h"
#include "meaning/engine_process.h"
#include "meaning/hub_download.h"
#include "meaning/model_files.h"

namespace tessary {

// Search by meaning in the running app. Once turned on (or given a model folder) it fetches the
// model, loads the engine on a thread of idle priority, and understands every frame in the
// background in small batches: a vector of its kept picture, one of its name and text. It
// gives queries their vectors, and lets the engine go after five idle minutes.
// Used by: command threads (status, turning on and off, query vectors) and its own thread.
class Understanding {
 public:
  struct Settings {
    std::filesystem::path support_dir;  // where downloaded models are kept
    std::filesystem::path modules = meaning::MeaningEngine::default_modules();
    int threads = 2;
    std::chrono::milliseconds unload_after = std::chrono::minutes(5);
    size_t batch = 8;
  };

  Understanding(LibraryInUse& library, std::shared_ptr<const library::ThumbnailStore> thumbnails, Settings settings);
  ~Understanding();
  Understanding(const Understanding&) = delete;
  Understanding& operator=(const Understanding&) = delete;

  // Starts when the designer turned it on before, or named a model folder (TESSARY_MODEL_DIR).
  void start_if_wanted();
  // Turns search by meaning on (kept for the next start) or off.
  [[nodiscard]] Status turn_on();
  [[nodiscard]] Status turn_off();
  // Says frames may be waiting (after a save).
  void wake();
  // Holds the next batch back for a moment: the designer is searching.
  void step_aside();
  static constexpr auto kStepAside = std::chrono::milliseconds(750);

  // {"state":"off"|"downloading"|"loading"|"understanding"|"ready"|"failed","understood":N,
  //  "frames":N,"downloaded":N,"downloadTotal":N,"downloadBytes":N,"message":…,"engineLoaded":…}
  [[nodiscard]] std::string status_json() const;

  // The vector of a text, or of a picture (a PNG or JPEG file's bytes), as the frames' are made;
  // loads the engine first when it was let go.
  [[nodiscard]] Result<std::vector<float>> text_vector(const std::string& text);
  [[nodiscard]] Result<std::vector<float>> picture_vector(std::string_view image_bytes);

  // Waits until nothing is left to understand, or `limit` passes (tests, benchmarks).
  bool wait_until_understood(std::chrono::milliseconds limit);
  // The engine's process while it runs, else -1 (tests).
  [[nodiscard]] pid_t engine_pid();

  static constexpr char kStateKey[] = "meaning";

 private:
  enum class State { kOff, kDownloading, kLoading, kUnderstanding, kReady, kFailed };
  void run();
  // The model's folder, fetched first when needed; runs on the thread.
  [[nodiscard]] Result<meaning::ModelFolder> model();
  // Understands one batch; false when nothing was left.
  [[nodiscard]] Result<bool> understand_batch(library::Library& library);
  // Loads the engine if it is not loaded; runs on the thread, the engine's lock held.
  [[nodiscard]] Status ensure_engine();
  [[nodiscard]] Result<std::vector<float>> with_engine(
      const std::function<Result<std::vector<float>>(meaning::Encoder&)>& work);
  void set_state(State state, std::string message = {});
  // Ends the engine's process; `lock` (on mutex_) is let go meanwhile and held again after.
  void let_engine_go(std::unique_lock<std::mutex>& lock);

  LibraryInUse& library_;
  std::shared_ptr<const library::ThumbnailStore> thumbnails_;
  Settings settings_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::kOff;                       // guarded by mutex_
  std::string message_;                             // guarded by mutex_
  meaning::DownloadProgress download_;              // guarded by mutex_
  std::optional<meaning::ModelFolder> folder_;      // guarded by mutex_
  bool wanted_ = false;                             // guarded by mutex_: on
  bool woken_ = false;                              // guarded by mutex_
  bool engine_asked_ = false;                       // guarded by mutex_: a query waits for the engine
  bool engine_loaded_ = false;                      // guarded by mutex_
  bool stopping_ = false;                           // guarded by mutex_
  bool caught_up_ = false;                          // guarded by mutex_: nothing left at the last look
  std::chrono::steady_clock::time_point last_use_;  // guarded by mutex_

  std::mutex engine_mutex_;
  std::unique_ptr<meaning::EngineProcess> engine_;  // guarded by engine_mutex_
  std::atomic<bool> cancel_{false};
  std::atomic<int64_t> quiet_until_{0};  // steady-clock nanoseconds before which no batch starts
  int64_t cursor_ = 0;                   // the thread's only: the last frame row looked at
  std::thread thread_;
};

}  // namespace tessary
