// Reading a payload: the save's reader (simdjson On-Demand, every field checked, texts viewed in
// place) against the general JSON library the rest of the app uses (nlohmann's document, then the
// same fields read from it). Time is the median of the rounds; memory is the heap held once the
// payload is read, beside the JSON text. This is what decides whether a second JSON library
// pays for itself.
//   bench_payload_parse [frames] [rounds]
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "bench/library_corpus.h"
#include "bench/timing.h"
#include "library/payload/payload.h"

using namespace tessary;
using bench::Clock;
using bench::median;
using bench::ms_since;

namespace {

size_t heap_in_use() { return mallinfo2().uordblks; }

// The fields the save stores, read from nlohmann's document with the same kind checks.
struct ReadFrame {
  std::string_view id, name, text;
  double x = NAN, y = NAN, width = NAN, height = NAN;
  size_t tags = 0;
};

std::string_view text_of(const nlohmann::json& value, const char* key) {
  auto found = value.find(key);
  if (found == value.end() || found->is_null()) return {};
  if (!found->is_string()) std::abort();
  return found->get_ref<const std::string&>();
}

double number_of(const nlohmann::json& value, const char* key) {
  auto found = value.find(key);
  return found != value.end() && found->is_number() ? found->get<double>() : NAN;
}

std::vector<ReadFrame> read_with_nlohmann(const nlohmann::json& document) {
  std::vector<ReadFrame> frames;
  if (text_of(document.at("file"), "key").empty() || !document.at("pages").is_array()) std::abort();
  for (const auto& page : document.at("pages")) {
    if (text_of(page, "id").empty()) std::abort();
    for (const auto& frame : page.at("frames")) {
      ReadFrame read{text_of(frame, "id"), text_of(frame, "name"), text_of(frame, "textContent")};
      text_of(frame, "type"), text_of(frame, "thumbDataUrl"), text_of(frame, "figmaUrl"), text_of(frame, "hash");
      read.x = number_of(frame, "x"), read.y = number_of(frame, "y");
      read.width = number_of(frame, "width"), read.height = number_of(frame, "height");
      if (auto tags = frame.find("tags"); tags != frame.end() && tags->is_array()) {
        for (const auto& tag : *tags) read.tags += tag.is_string() ? 1 : 0;
      }
      frames.push_back(read);
    }
  }
  return frames;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t frames = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
  bench::CorpusOptions options;
  options.frames = frames;
  options.files = 1;
  options.pages_per_file = 20;
  bench::Corpus corpus(options);
  std::string text = corpus.payloads(frames)[0];
  text.reserve(text.size() + library::kPayloadPadding);

  std::vector<double> simd_ms, nlohmann_ms;
  size_t simd_heap = 0, nlohmann_heap = 0, read_frames = 0;
  for (int round = 0; round < rounds; ++round) {
    {
      malloc_trim(0);
      const size_t before = heap_in_use();
      auto start = Clock::now();
      auto payload = library::read_payload(text);
      simd_ms.push_back(ms_since(start));
      if (!payload) std::abort();
      simd_heap = std::max(simd_heap, heap_in_use() - before);
      read_frames = payload.value().frames.size();
    }
    {
      malloc_trim(0);
      const size_t before = heap_in_use();
      auto start = Clock::now();
      auto document = nlohmann::json::parse(text);
      auto read = read_with_nlohmann(document);
      nlohmann_ms.push_back(ms_since(start));
      if (read.size() != read_frames) std::abort();
      nlohmann_heap = std::max(nlohmann_heap, heap_in_use() - before);
    }
  }
  const double mib = 1024.0 * 1024.0;
  const double simd = median(simd_ms), general = median(nlohmann_ms);
  std::printf("payload of %zu frames, %.1f MiB of JSON, median of %d rounds\n", read_frames, text.size() / mib, rounds);
  std::printf("  simdjson On-Demand (the save's reader): %.1f ms, %.0f MB/s, heap held %.1f MiB (%.2fx the text)\n",
              simd, text.size() / mib / (simd / 1000), simd_heap / mib, simd_heap / double(text.size()));
  std::printf("  nlohmann document + the same reads:     %.1f ms, %.0f MB/s, heap held %.1f MiB (%.2fx the text)\n",
              general, text.size() / mib / (general / 1000), nlohmann_heap / mib, nlohmann_heap / double(text.size()));
  std::printf("  nlohmann / simdjson: time %.1fx, heap %.1fx\n", general / simd,
              nlohmann_heap / double(std::max<size_t>(simd_heap, 1)));
  return 0;
}
