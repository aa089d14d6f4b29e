#include "library/writer.h"

#include <cstdio>

namespace tessary::library {
namespace {

// SQLite's own length for folding the log in, and how long it may grow while writes keep coming.
constexpr int kCheckpointPages = 1000;
constexpr int kCheckpointPagesWhileBusy = 16384;

}  // namespace

Writer::Writer(sqlite::Database db, std::function<void()> settle) : db_(std::move(db)), settle_(std::move(settle)) {
  db_.take_over_checkpoints();
  thread_ = std::thread([this] { loop(); });
}

Writer::~Writer() { stop(); }

void Writer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool Writer::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    jobs_.push_back(std::move(job));
  }
  changed_.notify_one();
  return true;
}

void Writer::loop() {
  bool unsettled = false;  // writes happened and have not been followed by a quiet spell
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      auto asked = [&] { return stopping_ || !jobs_.empty(); };
      if (unsettled && !changed_.wait_for(lock, settle_after_.load(), asked)) {
        lock.unlock();
        if (settle_) settle_();
        unsettled = false;
        continue;
      }
      changed_.wait(lock, asked);
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
    unsettled = true;
    // The log is folded into the file once writes pause, after the write has answered, or
    // while they go on once it is long.
    int pages = db_.wal_pages();
    bool idle = false;
    {
      std::lock_guard lock(mutex_);
      idle = jobs_.empty();
    }
    if (pages >= kCheckpointPages && (idle || pages >= kCheckpointPagesWhileBusy)) {
      if (auto done = db_.checkpoint(); !done) std::fprintf(stderr, "Tessary: %s\n", done.error().c_str());
    }
  }
}

}  // namespace tessary::library
