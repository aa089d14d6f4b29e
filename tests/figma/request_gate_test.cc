/*
 * Checks how request paths are sorted into buckets and how the gate spaces the requests of one
 * bucket, without waiting in real time. The gate gets a virtual clock and a sleeper that moves
 * that clock, so the pacing shows in three places: the admission instants it returns, the sleeps
 * it asks for and the wait lines captured from standard error. The classification and rounding
 * tests call plain functions and need no clock. The concurrency tests run real threads on virtual
 * time, so their results must hold for whatever order the threads run in.
 */
#include "figma/request_gate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <sstream>
#include <thread>

#include "virtual_time.h"

namespace tessary::figma {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using testing::lines_of;
using testing::VirtualTime;

TEST(RequestGateClassification, EveryPathFallsIntoOneBucket) {
  struct Case {
    const char* path;
    const char* bucket;  // nullptr: never paced
    int spacing;
  };
  // Paths are matched by how they start. The unpaced rule needs only the first three characters,
  // so `/meta/anything` is exempt along with `/me`, while `/files/K/meta` is paced by its own
  // one-second bucket.
  const Case cases[] = {
      {"/me", nullptr, 0},
      {"/me?fields=id", nullptr, 0},
      {"/meta/anything", nullptr, 0},
      {"/images/K?ids=1:2&format=jpg&scale=1", "images", 4},
      {"/files/K", "file-content", 15},
      {"/files/K?depth=1", "file-content", 15},
      {"/files/K/nodes?ids=1:2&depth=1", "file-nodes", 15},
      {"/files/K/meta", "file-meta", 1},
      {"/files/K?note=/nodes", "file-nodes", 15},  // "/nodes" anywhere, query included
      {"/files/K/nodesx", "file-nodes", 15},
      {"/teams/1/projects", "metadata", 2},
      {"/projects/2/files", "metadata", 2},
      {"/images", "default", 2},  // no trailing slash
      {"/files", "default", 2},
      {"/Files/K", "default", 2},  // case-sensitive
      {"/file/K", "default", 2},
      {"/v1/files/K", "default", 2},
      {"/", "default", 2},
      {"", "default", 2},
      {"/m", "default", 2},  // shorter than 3 characters, even though it starts like "/me"
  };
  for (const Case& c : cases) {
    std::optional<RequestBucket> bucket = classify_figma_request(c.path);
    if (c.bucket == nullptr) {
      EXPECT_FALSE(bucket.has_value()) << c.path;
    } else {
      // ASSERT rather than EXPECT: the next lines dereference the optional, which must not happen
      // when it is empty.
      ASSERT_TRUE(bucket.has_value()) << c.path;
      EXPECT_EQ(bucket->name, c.bucket) << c.path;
      EXPECT_EQ(bucket->spacing, seconds(c.spacing)) << c.path;
    }
  }
}

TEST(RequestGateWaitLine, WholeSecondsRoundedDownButAtLeastOne) {
  // Whole seconds are cut, not rounded to the nearest: 15 s less one nanosecond shows 14. Below
  // one second the floor takes over, so even 1 ns shows 1 and a wait line never says 0s.
  EXPECT_EQ(shown_wait_seconds(seconds(15)), 15);
  EXPECT_EQ(shown_wait_seconds(seconds(15) - nanoseconds(1)), 14);
  EXPECT_EQ(shown_wait_seconds(milliseconds(14999)), 14);
  EXPECT_EQ(shown_wait_seconds(milliseconds(1000)), 1);
  EXPECT_EQ(shown_wait_seconds(milliseconds(300)), 1);
  EXPECT_EQ(shown_wait_seconds(nanoseconds(1)), 1);
}

class RequestGateTest : public ::testing::Test {
 protected:
  // Runs the gate for `path` and gives the lines it wrote.
  std::vector<std::string> admit(const std::string& path) {
    ::testing::internal::CaptureStderr();
    // Kept in call order, so a test can subtract one admission from a later one. The entry is
    // empty for a path that is not paced.
    admitted_.push_back(gate_.wait_for_slot(path));
    return lines_of(::testing::internal::GetCapturedStderr());
  }

  // Must stay declared before `gate_`: the gate is built from this object's clock and sleeper,
  // which keep a pointer to it, so it has to be constructed first and destroyed last.
  VirtualTime time_;
  RequestGate gate_{time_.clock(), time_.sleeper()};
  std::vector<std::optional<RequestGate::TimePoint>> admitted_;
};

TEST_F(RequestGateTest, FirstRequestOfEachBucketGoesAtOnce) {
  // Five paths for five different buckets: file-content, file-nodes, images, metadata and default.
  for (const char* path :
       {"/files/K", "/files/K/nodes?ids=1:2&depth=1", "/images/K?ids=1:2", "/teams/1/projects", "/versions"}) {
    EXPECT_THAT(admit(path), ::testing::IsEmpty()) << path;
  }
  EXPECT_THAT(time_.sleeps(), ::testing::IsEmpty());
}

TEST_F(RequestGateTest, SecondFileRequestWaitsTheFullSpacingWhenTheClockStoodStill) {
  admit("/files/K?depth=1");
  EXPECT_THAT(admit("/files/K?depth=1"),
              ::testing::ElementsAre("Tessary Figma API: waiting 15s before next file-content request"));
  EXPECT_THAT(time_.sleeps(), ::testing::ElementsAre(seconds(15)));
  // The sleep moves the clock by exactly the 15 s asked for, so the second admission lands on the
  // first instant its bucket allows.
  EXPECT_EQ(*admitted_[1] - *admitted_[0], seconds(15));
}

TEST_F(RequestGateTest, SecondFileRequestShowsFourteenSecondsOnceTheClockMoved) {
  admit("/files/K?depth=1");
  // One millisecond leaves 14999 ms of the 15 s. The line cuts that to 14s, but the sleep keeps
  // the exact rest, or the request would go out too early.
  time_.advance(milliseconds(1));
  EXPECT_THAT(admit("/files/K?depth=1"),
              ::testing::ElementsAre("Tessary Figma API: waiting 14s before next file-content request"));
  EXPECT_THAT(time_.sleeps(), ::testing::ElementsAre(milliseconds(14999)));
  EXPECT_GE(*admitted_[1] - *admitted_[0], seconds(15));
}

TEST_F(RequestGateTest, ShortRestShowsOneSecondAndSleepsExactlyTheRest) {
  admit("/files/K/nodes?ids=1:2&depth=1");
  // 15000 ms less 14700 ms leaves 300 ms. Only the text is raised to one second; the sleep is not.
  time_.advance(milliseconds(14700));
  EXPECT_THAT(admit("/files/K/nodes?ids=3:4&depth=1"),
              ::testing::ElementsAre("Tessary Figma API: waiting 1s before next file-nodes request"));
  EXPECT_THAT(time_.sleeps(), ::testing::ElementsAre(milliseconds(300)));
}

TEST_F(RequestGateTest, RequestAfterTheSpacingGoesAtOnce) {
  admit("/images/K?ids=1:2");
  // Exactly the spacing of the images bucket: the boundary itself already counts as free.
  time_.advance(seconds(4));
  EXPECT_THAT(admit("/images/K?ids=3:4"), ::testing::IsEmpty());
  // The 60 s are measured from the second request, which went without a wait but still took the
  // slot.
  time_.advance(seconds(60));
  EXPECT_THAT(admit("/images/K?ids=5:6"), ::testing::IsEmpty());
  EXPECT_THAT(time_.sleeps(), ::testing::IsEmpty());
}

TEST_F(RequestGateTest, BucketsAreSpacedByTheirOwnSpacing) {
  // `first` and `second` are different paths of one bucket. The metadata and default rows differ
  // even in their first segment, which shows that the bucket counts and not the path.
  struct Case {
    const char* first;
    const char* second;
    const char* line;
    seconds wait;
  };
  const Case cases[] = {
      {"/images/K?ids=1:2", "/images/K?ids=3:4", "Tessary Figma API: waiting 4s before next images request",
       seconds(4)},
      {"/teams/1/projects", "/projects/2/files", "Tessary Figma API: waiting 2s before next metadata request",
       seconds(2)},
      {"/versions", "/x", "Tessary Figma API: waiting 2s before next default request", seconds(2)},
      {"/files/K/nodes?ids=1:2", "/files/K/nodes?ids=3:4",
       "Tessary Figma API: waiting 15s before next file-nodes request", seconds(15)},
  };
  for (const Case& c : cases) {
    // A fresh clock and gate for each row, so that neither a slot taken nor a sleep recorded by an
    // earlier row shows up in this one.
    VirtualTime time;
    RequestGate gate(time.clock(), time.sleeper());
    (void)gate.wait_for_slot(c.first);
    ::testing::internal::CaptureStderr();
    (void)gate.wait_for_slot(c.second);
    EXPECT_THAT(lines_of(::testing::internal::GetCapturedStderr()), ::testing::ElementsAre(c.line)) << c.first;
    EXPECT_THAT(time.sleeps(), ::testing::ElementsAre(c.wait)) << c.first;
  }
}

TEST_F(RequestGateTest, DifferentBucketsDoNotDelayEachOther) {
  // The clock stands still through the whole test, so a record shared between buckets would show
  // up as a wait in one of the next calls.
  admit("/files/K");
  EXPECT_THAT(admit("/files/K/nodes?ids=1:2&depth=1"), ::testing::IsEmpty());
  EXPECT_THAT(admit("/images/K?ids=1:2"), ::testing::IsEmpty());
  EXPECT_THAT(admit("/teams/1/projects"), ::testing::IsEmpty());
  EXPECT_THAT(admit("/versions"), ::testing::IsEmpty());
  EXPECT_THAT(time_.sleeps(), ::testing::IsEmpty());
  // The nodes bucket has its own record: a second nodes request waits.
  EXPECT_THAT(admit("/files/K/nodes?ids=3:4&depth=1"),
              ::testing::ElementsAre("Tessary Figma API: waiting 15s before next file-nodes request"));
}

TEST_F(RequestGateTest, MeIsNeverPacedAndRecordsNothing) {
  // Three calls at the same instant: in any paced bucket the second would already have to wait.
  for (int i = 0; i < 3; ++i) EXPECT_THAT(admit("/me"), ::testing::IsEmpty());
  EXPECT_FALSE(admitted_[0].has_value());
  // "/me" did not take the default bucket's slot either.
  EXPECT_THAT(admit("/versions"), ::testing::IsEmpty());
  // Still admitted at once, although the default bucket's slot has just been taken at this very
  // instant.
  EXPECT_THAT(admit("/me"), ::testing::IsEmpty());
  EXPECT_THAT(time_.sleeps(), ::testing::IsEmpty());
}

TEST_F(RequestGateTest, ConcurrentCallersOfOneBucketAreAdmittedAtLeastTheSpacingApart) {
  constexpr int kCallers = 6;
  // Sized up front: each thread writes only its own element and the vector never grows, so the
  // writes need no lock.
  std::vector<std::optional<RequestGate::TimePoint>> admitted(kCallers);
  ::testing::internal::CaptureStderr();
  {
    // The inner block ends by joining the threads, so the results and the captured text are
    // complete before they are read.
    std::vector<std::jthread> callers;
    for (int i = 0; i < kCallers; ++i) {
      callers.emplace_back([&, i] { admitted[i] = gate_.wait_for_slot("/files/K?depth=1"); });
    }
  }
  std::vector<std::string> lines = lines_of(::testing::internal::GetCapturedStderr());

  std::vector<RequestGate::TimePoint> instants;
  for (const auto& at : admitted) {
    ASSERT_TRUE(at.has_value());
    instants.push_back(*at);
  }
  // Threads are admitted in no fixed order, so the instants are sorted before neighbours are
  // compared.
  std::sort(instants.begin(), instants.end());
  for (size_t i = 1; i < instants.size(); ++i) EXPECT_GE(instants[i] - instants[i - 1], seconds(15));
  // One line per sleep, each for at most one spacing.
  EXPECT_EQ(lines.size(), time_.sleeps().size());
  // One caller goes at once and the other five each sleep at least once. It is a lower bound
  // because a caller may wake to find the slot taken and sleep again.
  EXPECT_GE(lines.size(), static_cast<size_t>(kCallers - 1));
  // No caller books a place further back in the queue: with several waiting, none is sent to sleep
  // for 30 s or more in one go.
  for (nanoseconds wait : time_.sleeps()) EXPECT_LE(wait, seconds(15));
  for (const std::string& line : lines) {
    EXPECT_THAT(line, ::testing::MatchesRegex("Tessary Figma API: waiting [0-9]+s before next file-content request"));
  }
}

// A sleeper that blocks until released, to show the gate sleeps outside its lock.
class HeldSleeper {
 public:
  void sleep(nanoseconds) {
    std::unique_lock lock(mutex_);
    sleeping_ = true;
    changed_.notify_all();
    // Waiting gives up the mutex, which lets `wait_until_sleeping` and `release` in. The predicate
    // lets a sleeper through at once if the release came first.
    changed_.wait(lock, [this] { return released_; });
  }
  void wait_until_sleeping() {
    std::unique_lock lock(mutex_);
    // `sleeping_` is never reset, so this also returns when the sleep began before the call.
    changed_.wait(lock, [this] { return sleeping_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool sleeping_ = false;  // guarded by mutex_
  bool released_ = false;  // guarded by mutex_
};

TEST(RequestGateConcurrency, SleepingCallerDoesNotHoldUpOtherBuckets) {
  VirtualTime time;
  HeldSleeper held;
  // Time advances only after the release, so the clock stands still while the caller is held and
  // the other requests are judged at the same instant.
  RequestGate gate(time.clock(), [&](nanoseconds wait) {
    held.sleep(wait);
    time.advance(wait);
  });
  ::testing::internal::CaptureStderr();
  (void)gate.wait_for_slot("/files/K");
  // Atomic because this thread reads it while the waiting thread may be writing it.
  std::atomic<bool> second_admitted{false};
  std::jthread waiting([&] {
    (void)gate.wait_for_slot("/files/K");
    second_admitted = true;
  });
  // Without this the calls below could run before the thread reaches its sleep, and the test would
  // pass without proving anything.
  held.wait_until_sleeping();
  // While that caller sleeps, other buckets and "/me" are admitted at once.
  EXPECT_TRUE(gate.wait_for_slot("/images/K?ids=1:2").has_value());
  EXPECT_TRUE(gate.wait_for_slot("/files/K/nodes?ids=1:2").has_value());
  EXPECT_FALSE(gate.wait_for_slot("/me").has_value());
  // Shows that the other admissions really happened during the sleep and not after it.
  EXPECT_FALSE(second_admitted);
  held.release();
  waiting.join();
  EXPECT_TRUE(second_admitted);
  (void)::testing::internal::GetCapturedStderr();
}

// The same address both times means that every caller of this function is paced by one set of
// records.
TEST(RequestGateProcessWide, OneTableForTheWholeProcess) { EXPECT_EQ(&shared_request_gate(), &shared_request_gate()); }

}  // namespace
}  // namespace tessary::figma
