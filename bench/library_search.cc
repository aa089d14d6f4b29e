// The native library at scale: a realistic library (see library_corpus.h) saved through the
// library, its index built from the database, then typing sessions searched letter by letter.
// Prints each keystroke's search (results counted, tallied and the first 60 rows read) against
// the floor of one plain pass over the same folded texts looking for the query, and the index's
// memory against the text it indexes. Judges nothing.
//   bench_library_search [frames] [sessions]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/library_corpus.h"
#include "bench/timing.h"
#include "library/index/substring.h"
#include "library/index/text_fold.h"
#include "library/library.h"

using namespace tessary;
using bench::Clock;
using bench::ms_since;
using bench::percentile;

int main(int argc, char** argv) {
  size_t frames = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  size_t sessions = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 30;
  std::string folder = "/tmp/tessary-bench-library-XXXXXX";
  if (const char* keep = std::getenv("BENCH_FOLDER")) {
    folder = keep;
    std::filesystem::create_directories(folder);
  } else if (mkdtemp(folder.data()) == nullptr) {
    return 1;
  }
  auto file = std::filesystem::path(folder) / "tessary-desktop.db";

  bench::CorpusOptions options;
  options.frames = frames;
  bench::Corpus corpus(options);
  auto payloads = corpus.payloads(10000);
  std::printf("library: %zu frames in %zu payloads, %.1f MB of searched text\n", frames, payloads.size(),
              corpus.text_bytes() / 1e6);
  {
    auto library = library::Library::open(file);
    if (!library) return std::fprintf(stderr, "%s\n", library.error().c_str()), 1;
    auto start = Clock::now();
    for (auto& payload : payloads) {
      auto saved = library.value()->save(std::move(payload), 0, "workspace-bench");
      if (!saved) return std::fprintf(stderr, "%s\n", saved.error().c_str()), 1;
    }
    std::printf("saved in %.0f ms\n", ms_since(start));
  }
  payloads.clear();

  auto start = Clock::now();
  auto library = library::Library::open(file);
  if (!library) return 1;
  library.value()->wait_until_ready();
  std::printf("index built from the database in %.0f ms\n", ms_since(start));
  auto [text_bytes, other_bytes] = library.value()->index_bytes();
  std::printf("index: folded text %.1f MB, index %.1f MB = %.2fx the searched text (%.1f MB)\n", text_bytes / 1e6,
              other_bytes / 1e6, static_cast<double>(other_bytes) / static_cast<double>(corpus.text_bytes()),
              corpus.text_bytes() / 1e6);

  // The floor: the folded texts in one arena, read once per query with a fast substring search.
  std::vector<std::string> folded;
  {
    library::SearchRequest all{"workspace-bench", "", std::nullopt, std::nullopt, 0, 0};
    (void)library.value()->search_json(all);
  }
  // Rebuild the texts the floor reads from the same corpus.
  {
    bench::Corpus again(options);
    for (auto& payload : again.payloads(10000)) {
      size_t at = 0;
      while ((at = payload.find("\"textContent\":\"", at)) != std::string::npos) {
        at += 15;
        size_t end = payload.find('"', at);
        folded.push_back(library::fold_text(std::string_view(payload).substr(at, end - at)));
        at = end;
      }
    }
  }

  std::vector<double> keys, floor;
  size_t typed = 0;
  for (const auto& session : corpus.typing_sessions(sessions)) {
    for (const auto& query : session) {
      library::SearchRequest request{"workspace-bench", query, std::nullopt, std::nullopt, 0, 60};
      auto t0 = Clock::now();
      auto answer = library.value()->search_json(request);
      keys.push_back(ms_since(t0));
      if (std::getenv("BENCH_VERBOSE")) std::printf("%8.1f ms  %s\n", keys.back(), query.c_str());
      if (!answer) return std::fprintf(stderr, "%s\n", answer.error().c_str()), 1;
      std::string q = library::fold_text(query);
      auto t1 = Clock::now();
      size_t found = 0;
      for (const auto& text : folded) found += library::contains(text, q);
      floor.push_back(ms_since(t1));
      if (found == static_cast<size_t>(-1)) std::puts("");
      ++typed;
    }
  }
  std::printf("keystrokes: %zu in %zu sessions\n", typed, sessions);
  std::printf("search per keystroke: p50 %.1f ms, p95 %.1f ms, max %.1f ms\n", percentile(keys, 50),
              percentile(keys, 95), percentile(keys, 100));
  std::printf("floor (one pass over the texts): p50 %.1f ms, p95 %.1f ms; ratio (p95) %.2fx\n", percentile(floor, 50),
              percentile(floor, 95), percentile(keys, 95) / percentile(floor, 95));
  library.value().reset();
  if (std::getenv("BENCH_FOLDER") == nullptr) std::filesystem::remove_all(folder);
  return 0;
}
