// Writes the benchmark library (see library_corpus.h) as payload files, and its typing sessions,
// for the benchmarks that drive the real app.
//   bench_library_corpus <frames> <folder> [frames per payload]
//   → <folder>/payload-000.json …, <folder>/sessions.json (a list of lists of queries),
//     <folder>/text-bytes (the bytes of searched text)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "bench/library_corpus.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <frames> <folder> [frames per payload]\n", argv[0]);
    return 2;
  }
  tessary::bench::CorpusOptions options;
  options.frames = std::strtoul(argv[1], nullptr, 10);
  size_t per_payload = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 10000;
  std::filesystem::path folder = argv[2];
  std::filesystem::create_directories(folder);
  tessary::bench::Corpus corpus(options);
  auto payloads = corpus.payloads(per_payload);
  for (size_t i = 0; i < payloads.size(); ++i) {
    char name[48];
    std::snprintf(name, sizeof name, "payload-%03zu.json", i);
    std::ofstream(folder / name, std::ios::binary) << payloads[i];
  }
  std::ofstream(folder / "sessions.json") << nlohmann::json(corpus.typing_sessions(30)).dump();
  std::ofstream(folder / "text-bytes") << corpus.text_bytes();
  std::printf("%zu payloads, %zu bytes of searched text\n", payloads.size(), corpus.text_bytes());
  return 0;
}
