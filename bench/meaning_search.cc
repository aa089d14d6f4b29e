// The related search at scale: a library of the benchmark corpus with a vector for every frame
// (random unit vectors, which the search cannot tell from a model's), asked for the frames
// related to a query through the library (after its exact search, whose results are left out;
// the rows read), against
// the floor of one plain pass over the same vectors; and the vectors' memory per frame.
// Prints figures; judges nothing.   bench_meaning_search [frames] [queries]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/library_corpus.h"
#include "bench/timing.h"
#include "library/library.h"
#include "library/vectors/vector_index.h"

using namespace tessary;
using bench::Clock;
using bench::ms_since;
using bench::percentile;

namespace {

constexpr size_t kDimensions = 768;

std::vector<float> unit_vector(std::mt19937& random) {
  std::normal_distribution<float> normal;
  std::vector<float> v(kDimensions);
  double norm = 0;
  for (float& x : v) {
    x = normal(random);
    norm += x * x;
  }
  for (float& x : v) x = static_cast<float>(x / std::sqrt(norm));
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t frames = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  const size_t queries = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 60;
  std::string folder = "/tmp/tessary-bench-meaning-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) return 1;
  const auto file = std::filesystem::path(folder) / "tessary-desktop.db";
  bench::CorpusOptions options;
  options.frames = frames;
  bench::Corpus corpus(options);

  auto library = library::Library::open(file);
  if (!library) return std::fprintf(stderr, "%s\n", library.error().c_str()), 1;
  for (auto& payload : corpus.payloads(10000)) {
    if (auto saved = library.value()->save(std::move(payload), 0, "workspace-bench"); !saved) {
      return std::fprintf(stderr, "%s\n", saved.error().c_str()), 1;
    }
  }
  library.value()->wait_until_ready();
  if (auto used = library.value()->use_meaning_model("bench/model@1"); !used) {
    return std::fprintf(stderr, "%s\n", used.error().c_str()), 1;
  }

  // Every frame understood, as the background would: a picture and a text vector each.
  std::mt19937 random(7);
  library::VectorIndex alone;  // the same vectors, for the memory figure
  std::vector<int8_t> flat;    // and for the floor: every vector one after another
  size_t understood = 0;
  const auto start = Clock::now();
  int64_t after = 0;
  while (true) {
    auto batch = library.value()->frames_to_understand(after, 2000);
    if (!batch) return std::fprintf(stderr, "%s\n", batch.error().c_str()), 1;
    if (batch.value().empty()) break;
    after = batch.value().back().rowid;
    std::vector<library::FrameUnderstanding> made;
    for (const auto& frame : batch.value()) {
      library::FrameUnderstanding one;
      one.frame_id = frame.frame_id;
      one.text_source = frame.text_source;
      // Each frame as if its picture were kept.
      one.picture_source = "tessary://app/thumbnails/" + std::to_string(frame.rowid) + ".jpg";
      one.text = library::quantize(unit_vector(random).data(), kDimensions);
      one.picture = library::quantize(unit_vector(random).data(), kDimensions);
      library::StoredFrameVectors stored;
      stored.frame_id = one.frame_id;
      stored.workspace_id = "workspace-bench";
      stored.text = one.text;
      stored.picture = one.picture;
      alone.put(stored);
      flat.insert(flat.end(), one.picture.values.begin(), one.picture.values.end());
      flat.insert(flat.end(), one.text.values.begin(), one.text.values.begin() + library::VectorIndex::kTextDimensions);
      made.push_back(std::move(one));
    }
    understood += made.size();
    if (auto kept = library.value()->keep_understanding(std::move(made)); !kept) {
      return std::fprintf(stderr, "%s\n", kept.error().c_str()), 1;
    }
  }
  alone.shrink();
  auto counted = library.value()->understood_count();
  if (!counted) return std::fprintf(stderr, "%s\n", counted.error().c_str()), 1;
  std::printf("understood %zu of %zu\n", counted.value().understood, counted.value().frames);
  std::printf("library: %zu frames understood (random vectors) in %.0f ms\n", understood, ms_since(start));
  std::printf("vectors in memory: %.0f bytes a frame (%.0f with the index's ids and places; target 1024)\n",
              static_cast<double>(alone.vector_bytes()) / alone.size(),
              static_cast<double>(alone.bytes()) / alone.size());

  // The queries: the corpus's typed words, each with a vector of its own.
  std::vector<std::string> texts;
  for (const auto& session : corpus.typing_sessions(queries)) texts.push_back(session.back());
  std::vector<double> related, floor, scan;
  size_t shown = 0;
  for (const auto& text : texts) {
    library::Library::RelatedRequest request;
    request.workspace_id = "workspace-bench";
    request.text = text;
    request.vector = unit_vector(random);
    // The page has searched the query exactly before it asks for the related frames.
    library::SearchRequest exact{"workspace-bench", text, std::nullopt, std::nullopt, 0, 60};
    if (auto searched = library.value()->search_json(exact); !searched) return 1;
    const auto t0 = Clock::now();
    auto answer = library.value()->related_json(request);
    related.push_back(ms_since(t0));
    if (!answer) return std::fprintf(stderr, "%s\n", answer.error().c_str()), 1;
    shown += answer.value().size() > 20;

    {
      library::VectorScope scope{"workspace-bench", std::nullopt, nullptr};
      const auto t2 = Clock::now();
      auto hits = alone.related_to_text(request.vector.data(), scope, 60);
      scan.push_back(ms_since(t2));
      if (hits.size() > 1000) std::puts("");
    }
    // The floor: one pass over the same bytes with the index's own dot product.
    const auto query = library::quantize(request.vector.data(), kDimensions);
    const size_t stride = kDimensions + library::VectorIndex::kTextDimensions;
    const auto t1 = Clock::now();
    int64_t best = INT64_MIN;
    for (size_t at = 0; at + stride <= flat.size(); at += stride) {
      const int32_t dot =
          library::dot_int8(&flat[at], query.values.data(), kDimensions) +
          library::dot_int8(&flat[at + kDimensions], query.values.data(), library::VectorIndex::kTextDimensions);
      best = std::max<int64_t>(best, dot);
    }
    floor.push_back(ms_since(t1));
    if (best == INT64_MIN) std::puts("");
  }
  std::printf("related search (exact results left out, rows read): p50 %.1f ms, p95 %.1f ms over %zu queries\n",
              percentile(related, 50), percentile(related, 95), related.size());
  std::printf("  of which the index's own pass: p50 %.1f ms, p95 %.1f ms\n", percentile(scan, 50),
              percentile(scan, 95));
  std::printf("floor (one pass over the vectors): p50 %.1f ms, p95 %.1f ms; ratio (p95) %.2fx\n", percentile(floor, 50),
              percentile(floor, 95), percentile(related, 95) / percentile(floor, 95));
  library.value().reset();
  std::filesystem::remove_all(folder);
  return 0;
}
