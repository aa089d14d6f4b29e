/*
 * Turns the texts and pictures of the library's frames into vectors on one background thread, and
 * lends the same engine process to callers who need a vector for a query. The public calls mostly
 * set flags under mutex_ and notify changed_; run() reads them and does the slow work with mutex_
 * released. engine_mutex_ guards the engine and lets one user at it at a time. Where both are
 * held, engine_mutex_ is taken first, and keeping that order is what prevents a deadlock.
 */
#include "app/understanding.h"

#include <pthread.h>
#include <sched.h>

#include <cstdio>

#include "foundation/json_text.h"
#include "foundation/storage.h"
#include "meaning/picture_prep.h"
#include "platform/images/image_codec.h"

namespace tessary {
namespace {

constexpr size_t kMostPictureBytes = 64u << 20;
constexpr auto kEngineWait = std::chrono::seconds(120);

// The names are picked by number, so their order must follow the values of State.
const char* state_name(int state) {
  static const char* names[] = {"off", "downloading", "loading", "understanding", "ready", "failed"};
  return names[state];
}

}  // namespace

Understanding::Understanding(LibraryInUse& library, std::shared_ptr<const library::ThumbnailStore> thumbnails,
                             Settings settings)
    : library_(library), thumbnails_(std::move(thumbnails)), settings_(std::move(settings)) {
  last_use_ = std::chrono::steady_clock::now();
  // Started last, when everything run() reads has been set.
  thread_ = std::thread([this] { run(); });
}

// The flag is set under the mutex so the worker cannot miss it between its check and its wait.
// cancel_ breaks off a download under way, and the join keeps the members alive until the worker
// is done; a batch already at the engine is waited for.
Understanding::~Understanding() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cancel_ = true;
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// A model folder named from outside turns the search on whatever the library has kept; otherwise
// only a kept "on" does. Nothing is written here.
void Understanding::start_if_wanted() {
  bool wanted = meaning::named_model_folder().has_value();
  if (!wanted) {
    if (auto open = library_.get()) {
      auto kept = open.value()->state(kStateKey);
      wanted = kept && kept.value() && *kept.value() == "on";
    }
  }
  if (!wanted) return;
  std::lock_guard lock(mutex_);
  wanted_ = true;
  changed_.notify_all();
}

// The choice is kept in the library first, so if that fails nothing changes in the running app.
Status Understanding::turn_on() {
  auto open = library_.get();
  if (!open) return open.failure();
  if (auto kept = open.value()->keep_state(kStateKey, "on"); !kept) return kept;
  std::lock_guard lock(mutex_);
  wanted_ = true;
  if (state_ == State::kFailed) state_ = State::kOff;  // turning it on again tries again
  woken_ = true;
  // An earlier turn_off() left this set, which would break off the next download.
  cancel_ = false;
  changed_.notify_all();
  return ok_status();
}

// With no library open the switch still goes off, but only for this run. The worker looks at
// wanted_ between batches, so a batch under way is finished first.
Status Understanding::turn_off() {
  if (auto open = library_.get()) {
    if (auto kept = open.value()->keep_state(kStateKey, "off"); !kept) return kept;
  }
  std::lock_guard lock(mutex_);
  wanted_ = false;
  cancel_ = true;
  changed_.notify_all();
  return ok_status();
}

void Understanding::wake() {
  std::lock_guard lock(mutex_);
  woken_ = true;
  // Makes wait_until_understood() wait for the new frames too, although the state may still say
  // ready.
  caught_up_ = false;
  changed_.notify_all();
}

// Puts off the next batch, not one already running. No notification is needed, since the waiting
// batch reads the time again after each wait.
void Understanding::step_aside() {
  const auto until = std::chrono::steady_clock::now() + kStepAside;
  quiet_until_ = until.time_since_epoch().count();
}

// Takes mutex_ itself, so it must not be called with that lock held.
void Understanding::set_state(State state, std::string message) {
  std::lock_guard lock(mutex_);
  state_ = state;
  message_ = std::move(message);
  changed_.notify_all();
}

std::string Understanding::status_json() const {
  // Counted before mutex_ is taken, so a slow count does not hold up the worker; without an open
  // library the counts stay as they start.
  library::UnderstoodCount counted;
  if (auto open = library_.get()) {
    if (auto count = open.value()->understood_count()) counted = count.value();
  }
  std::lock_guard lock(mutex_);
  // Once it is turned off it is shown as off, even while the worker is still winding down.
  const State shown = wanted_ ? state_ : State::kOff;
  std::string out = std::string("{\"state\":\"") + state_name(static_cast<int>(shown)) + "\"";
  out += ",\"understood\":" + std::to_string(counted.understood) + ",\"frames\":" + std::to_string(counted.frames);
  out += ",\"downloaded\":" + std::to_string(download_.done) + ",\"downloadTotal\":" + std::to_string(download_.total);
  out += ",\"downloadBytes\":" + std::to_string(meaning::kModelDownloadBytes);
  out += std::string(",\"engineLoaded\":") + (engine_loaded_ ? "true" : "false");
  out += ",\"message\":" + json_string(message_) + "}";
  return out;
}

// Looks for a named folder, then for a model downloaded before, and only then downloads one. Call
// it with mutex_ free: the state change and the progress callback both lock it.
Result<meaning::ModelFolder> Understanding::model() {
  if (auto named = meaning::named_model_folder()) return *named;
  if (auto kept = meaning::downloaded_model(settings_.support_dir)) return *kept;
  set_state(State::kDownloading);
  const auto hub = meaning::HubSettings::from_environment();
  auto revision = meaning::hub_revision(hub, meaning::kModelId);
  if (!revision) return revision.failure();
  const auto dir = meaning::model_folder(settings_.support_dir, meaning::kModelId, revision.value());
  auto fetched = meaning::download_model(
      hub, meaning::kModelId, revision.value(), meaning::model_file_names(), dir,
      [this](meaning::DownloadProgress progress) {
        std::lock_guard lock(mutex_);
        download_ = progress;
      },
      &cancel_);
  if (!fetched) return fetched.failure();
  // Written only after the whole download succeeded, so one that failed or was cancelled leaves no
  // revision behind.
  if (auto kept = meaning::keep_revision(settings_.support_dir, meaning::kModelId, revision.value()); !kept) {
    return kept.failure();
  }
  return meaning::ModelFolder{dir, meaning::kModelId, revision.value()};
}

// The caller holds engine_mutex_ but not mutex_. Starting the process can take long, so mutex_ is
// held only to read the folder and to announce the engine; an engine already running is kept.
Status Understanding::ensure_engine() {
  if (engine_) return ok_status();
  std::optional<meaning::ModelFolder> folder;
  {
    std::lock_guard lock(mutex_);
    folder = folder_;
  }
  if (!folder) return fail("The model is not there yet");
  auto loaded = meaning::EngineProcess::start(settings_.modules, folder->dir, settings_.threads);
  if (!loaded) return loaded.failure();
  engine_ = std::move(loaded.value());
  std::lock_guard lock(mutex_);
  engine_loaded_ = true;
  last_use_ = std::chrono::steady_clock::now();
  changed_.notify_all();
  return ok_status();
}

// Understands the next frames after cursor_ and keeps the result. True means there may be more to
// do; false means a look from the very start found nothing, or the thread is stopping. With a
// batch of 2 and rows 3, 7 and 9 waiting, the calls take 3 and 7, then 9, then go back to the
// start, and the fourth gives false.
Result<bool> Understanding::understand_batch(library::Library& library) {
  // A search in the last moment holds the batch back until typing pauses.
  while (true) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    // Read afresh on each turn, since another search may have moved it further on.
    const int64_t until = quiet_until_;
    if (now >= until) break;
    std::unique_lock lock(mutex_);
    if (stopping_) return false;
    changed_.wait_for(lock, std::chrono::nanoseconds(until - now));
  }
  auto frames = library.frames_to_understand(cursor_, settings_.batch);
  if (!frames) return frames.failure();
  if (frames.value().empty()) {
    if (cursor_ == 0) return false;
    cursor_ = 0;  // one more look from the start catches frames changed behind the cursor
    return true;
  }
  // Moved before the work is done, so a batch that fails is passed over until the cursor returns
  // to the start.
  cursor_ = frames.value().back().rowid;
  std::vector<std::string> texts;
  std::vector<size_t> with_text;  // which frames' texts are in `texts`
  std::vector<uint8_t> pictures;
  std::vector<size_t> with_picture;  // which frames' pictures are in `pictures`
  // Held until both kinds of vectors are made. A query waits for this same lock, which is why a
  // batch does not start while someone is typing.
  std::unique_lock engine_lock(engine_mutex_);
  if (auto loaded = ensure_engine(); !loaded) return loaded.failure();
  const int side = engine_->picture_side();
  for (size_t i = 0; i < frames.value().size(); ++i) {
    const auto& frame = frames.value()[i];
    if (!frame.text.empty()) {
      texts.push_back(frame.text);
      with_text.push_back(i);
    }
    if (frame.picture.empty() || !thumbnails_) continue;
    auto name = library::ThumbnailStore::name_in(frame.picture);
    auto file = name ? thumbnails_->file_of(*name) : std::nullopt;
    auto bytes = file ? read_regular_file(*file, kMostPictureBytes) : std::nullopt;
    // A picture that cannot be read or decoded is left out, and the frame goes on with its text
    // alone.
    if (!bytes) continue;
    auto decoded = decode_rgb(*bytes);
    if (!decoded) continue;
    auto prepared =
        meaning::resize_for_model({decoded.value().width, decoded.value().height, decoded.value().pixels.data()}, side);
    pictures.insert(pictures.end(), prepared.begin(), prepared.end());
    with_picture.push_back(i);
  }
  // With nothing to embed, the engine is not called and the result is an empty list.
  auto text_vectors = texts.empty() ? Result<std::vector<float>>(std::vector<float>{}) : engine_->embed_texts(texts);
  if (!text_vectors) return text_vectors.failure();
  auto picture_vectors = with_picture.empty() ? Result<std::vector<float>>(std::vector<float>{})
                                              : engine_->embed_pictures(pictures, with_picture.size());
  if (!picture_vectors) return picture_vectors.failure();
  const size_t width = static_cast<size_t>(engine_->dimensions());
  // The engine is not touched after this, so queries can use it while the vectors are packed and
  // saved.
  engine_lock.unlock();
  std::vector<library::FrameUnderstanding> understood;
  for (size_t i = 0; i < frames.value().size(); ++i) {
    const auto& frame = frames.value()[i];
    library::FrameUnderstanding made;
    made.frame_id = frame.frame_id;
    made.text_source = frame.text_source;
    made.picture_source = frame.picture_source;  // kept as read even where it could not be read
    understood.push_back(std::move(made));
  }
  // A frame with nothing to read keeps an empty text vector, which weighs nothing.
  for (size_t k = 0; k < with_text.size(); ++k) {
    understood[with_text[k]].text = library::quantize(&text_vectors.value()[k * width], width);
  }
  for (size_t k = 0; k < with_picture.size(); ++k) {
    understood[with_picture[k]].picture = library::quantize(&picture_vectors.value()[k * width], width);
  }
  if (auto kept = library.keep_understanding(std::move(understood)); !kept) return kept.failure();
  std::lock_guard lock(mutex_);
  last_use_ = std::chrono::steady_clock::now();
  return true;
}

// Each turn of the outer loop is one spell of being wanted: find the model, then work and wait in
// the inner loop until turned off, stopped or failed. The flags are read with mutex_ held, and the
// lock is dropped around anything slow.
void Understanding::run() {
  // Understanding runs only on time nothing else wants, and so do the engine's threads, which
  // start from this one.
  sched_param idle{};
  pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!wanted_ || state_ == State::kFailed) {
      changed_.wait(lock, [&] { return stopping_ || (wanted_ && state_ != State::kFailed) || engine_asked_; });
      if (engine_asked_ && !wanted_) {
        engine_asked_ = false;
        changed_.notify_all();
      }
      continue;
    }
    lock.unlock();
    auto folder = model();
    lock.lock();
    if (!folder) {
      // A download broken off by turn_off() or the destructor also comes back as a failure; it
      // counts as one only while the search is still wanted.
      if (!stopping_ && wanted_) {
        state_ = State::kFailed;
        message_ = folder.error();
        std::fprintf(stderr, "Tessary: search by meaning: %s\n", message_.c_str());
      }
      continue;
    }
    folder_ = folder.value();
    // Joins id and revision, so model "m" at revision "r1" is "m@r1" and another revision gives
    // another key.
    const std::string model_key = folder.value().model_id + "@" + folder.value().revision;
    state_ = State::kLoading;
    lock.unlock();
    Status failed = ok_status();
    // Every way out of this loop leaves mutex_ unlocked, because the code after it locks it again.
    while (true) {
      // Asked for anew on each pass, as a fresh library may have taken the place of the last one,
      // and that one must be told the model too.
      auto open = library_.get();
      if (!open) {
        failed = open.failure();
        break;
      }
      if (auto used = open.value()->use_meaning_model(model_key); !used) {
        failed = used;
        break;
      }
      {
        // Released before the batch, which takes the same lock itself.
        std::lock_guard engine_lock(engine_mutex_);
        if (auto loaded = ensure_engine(); !loaded) {
          failed = loaded;
          break;
        }
      }
      set_state(State::kUnderstanding);
      auto more = understand_batch(*open.value());
      if (!more) {
        failed = more.failure();
        break;
      }
      lock.lock();
      if (stopping_ || !wanted_) {
        lock.unlock();
        break;
      }
      if (more.value()) {
        lock.unlock();
        continue;
      }
      // Caught up: wait for a save, a query that wants the engine, or the time to let it go.
      state_ = State::kReady;
      caught_up_ = true;
      changed_.notify_all();
      // A save during the last batch has already set woken_, so the wait is skipped and another
      // pass begins. mutex_ is not released in between, so nobody sees caught_up_ set in that
      // case.
      while (!stopping_ && wanted_ && !woken_) {
        if (engine_asked_) {
          lock.unlock();
          {
            std::lock_guard engine_lock(engine_mutex_);
            (void)ensure_engine();
          }
          lock.lock();
          engine_asked_ = false;
          changed_.notify_all();
          // The lock was dropped meanwhile, so every condition is looked at again.
          continue;
        }
        // Worked out again on each turn, because a query moves last_use_ without notifying. If the
        // engine may idle for 10 minutes and a query comes at minute 8, the wait still ends at
        // minute 10, finds the new limit of 18 and goes on waiting.
        const auto let_go = last_use_ + settings_.unload_after;
        if (engine_loaded_ && std::chrono::steady_clock::now() >= let_go) {
          let_engine_go(lock);
          continue;
        }
        if (engine_loaded_) {
          changed_.wait_until(lock, let_go);
        } else {
          // With no engine to let go there is no time limit, only a notification.
          changed_.wait(lock);
        }
      }
      woken_ = false;
      caught_up_ = false;
      lock.unlock();
    }
    // Turned off, stopping or failed: the engine's process goes, and a new one starts the next
    // time it is wanted.
    lock.lock();
    let_engine_go(lock);
    // A Status is true when all went well, so this is the way out for being turned off or
    // stopping; only a real error goes on to the failed state.
    if (failed) continue;
    state_ = State::kFailed;
    message_ = failed.error();
    std::fprintf(stderr, "Tessary: search by meaning: %s\n", message_.c_str());
  }
}

// Takes the lock held and gives it back held, but drops it in between to keep the lock order, so
// the caller must check its conditions again. The process ends outside mutex_ and does not hold up
// a status request.
void Understanding::let_engine_go(std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  {
    std::lock_guard engine_lock(engine_mutex_);
    engine_.reset();
  }
  lock.lock();
  engine_loaded_ = false;
  changed_.notify_all();
}

// A failure ends the wait early with false; running out of time gives false too, unless the state
// is ready and caught up by then.
bool Understanding::wait_until_understood(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    return (state_ == State::kReady && caught_up_) || state_ == State::kFailed;
  }) && state_ == State::kReady;
}

// Runs the work with the engine held for it alone. If the engine was let go, this asks the worker
// to start it and waits up to kEngineWait, because the worker's thread is the one that starts it.
Result<std::vector<float>> Understanding::with_engine(
    const std::function<Result<std::vector<float>>(meaning::Encoder&)>& work) {
  {
    std::unique_lock lock(mutex_);
    if (!wanted_) return fail(ErrorKind::kBadInput, "Search by meaning is off");
    if (!engine_loaded_) {
      if (state_ == State::kFailed) return fail(message_);
      engine_asked_ = true;
      changed_.notify_all();
      if (!changed_.wait_for(lock, kEngineWait,
                             [&] { return engine_loaded_ || stopping_ || state_ == State::kFailed; }) ||
          !engine_loaded_) {
        return fail(ErrorKind::kUnreachable, "Search by meaning is not ready yet");
      }
    }
    // Set before mutex_ is released, so the idle time counts from this query.
    last_use_ = std::chrono::steady_clock::now();
  }
  std::lock_guard engine_lock(engine_mutex_);
  // The engine may have gone between the two locks, so it is checked once more.
  if (!engine_) return fail(ErrorKind::kUnreachable, "Search by meaning is not ready yet");
  return work(*engine_);
}

Result<std::vector<float>> Understanding::text_vector(const std::string& text) {
  return with_engine([&text](meaning::Encoder& engine) { return engine.embed_texts({text}); });
}

// Decoded before the engine is asked for, so a bad picture fails at once and decoding holds up
// nobody. Only the resizing waits, as the side length comes from the engine.
Result<std::vector<float>> Understanding::picture_vector(std::string_view image_bytes) {
  auto decoded = decode_rgb(image_bytes);
  if (!decoded) return decoded.failure();
  return with_engine([&decoded](meaning::Encoder& engine) -> Result<std::vector<float>> {
    auto prepared = meaning::resize_for_model(
        {decoded.value().width, decoded.value().height, decoded.value().pixels.data()}, engine.picture_side());
    return engine.embed_pictures(prepared, 1);
  });
}

}  // namespace tessary

namespace tessary {

// Gives -1 when no engine runs. It waits for engine_mutex_, so during a batch the answer comes
// when the batch lets the engine go.
pid_t Understanding::engine_pid() {
  std::lock_guard engine_lock(engine_mutex_);
  return engine_ ? engine_->pid() : -1;
}

}  // namespace tessary
