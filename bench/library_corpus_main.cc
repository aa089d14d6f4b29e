// Writes the benchmark library (see library_corpus.h) for the benchmarks that drive the real app:
// saved straight into a library file for a workspace, or as payload files, with its typing
// sessions and the bytes of searched text.
//   bench_library_corpus <frames> <folder> [--into <database file> <workspace>]
//   → <folder>/payload-000.json … (without --into), <folder>/sessions.json (a list of lists of
//     queries), <folder>/text-bytes
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "bench/library_corpus.h"
#include "library/library.h"

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 6 && std::strcmp(argv[3], "--into") == 0)) {
    std::fprintf(stderr, "usage: %s <frames> <folder> [--into <database file> <workspace>]\n", argv[0]);
    return 2;
  }
  constexpr size_t kFramesPerPayload = 10000;
  tessary::bench::CorpusOptions options;
  options.frames = std::strtoul(argv[1], nullptr, 10);
  std::filesystem::path folder = argv[2];
  std::filesystem::create_directories(folder);
  tessary::bench::Corpus corpus(options);
  size_t count = 0;
  if (argc == 6) {
    auto library = tessary::library::Library::open(argv[4]);
    if (!library) return std::fprintf(stderr, "%s\n", library.error().c_str()), 1;
    std::string workspace = argv[5];
    bool failed = false;
    corpus.each_payload(kFramesPerPayload, [&](std::string&& body) {
      if (failed) return;
      auto saved = library.value()->save(std::move(body), 0, workspace);
      if (!saved) std::fprintf(stderr, "%s\n", saved.error().c_str()), failed = true;
      ++count;
    });
    if (failed) return 1;
  } else {
    corpus.each_payload(kFramesPerPayload, [&](std::string&& body) {
      char name[48];
      std::snprintf(name, sizeof name, "payload-%03zu.json", count++);
      std::ofstream(folder / name, std::ios::binary) << body;
    });
  }
  std::ofstream(folder / "sessions.json") << nlohmann::json(corpus.typing_sessions(30)).dump();
  std::ofstream(folder / "text-bytes") << corpus.text_bytes();
  std::printf("%zu payloads, %zu bytes of searched text\n", count, corpus.text_bytes());
  return 0;
}
