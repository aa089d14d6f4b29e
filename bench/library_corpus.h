#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tessary::bench {

// A realistic library for benchmarks: frames of interface copy drawn from a vocabulary with a
// Zipf-like spread (word r about 1/r as common as the first), names of a few words, a few tags,
// pages named from a shared set, spread over files. Deterministic for a seed.
struct CorpusOptions {
  size_t frames = 100000;
  size_t files = 50;
  size_t page_names = 200;
  size_t pages_per_file = 20;
  size_t vocabulary = 3000;
  size_t text_bytes = 1100;  // about, per frame
  uint64_t seed = 1;
};

class Corpus {
 public:
  explicit Corpus(const CorpusOptions& options);

  // Indexed-file payloads of up to `frames_per_payload` frames each, file after file (a file
  // bigger than that comes as several partial payloads of whole pages).
  std::vector<std::string> payloads(size_t frames_per_payload) const;
  // The same payloads handed over one at a time, as they are made.
  void each_payload(size_t frames_per_payload, const std::function<void(std::string&&)>& take) const;
  // Queries typed letter by letter: each session's texts, from the first letter to the whole.
  std::vector<std::vector<std::string>> typing_sessions(size_t sessions) const;
  // The bytes of searched text (names, texts, tags) of all frames.
  size_t text_bytes() const { return text_bytes_; }

 private:
  std::string word(uint64_t& state) const;
  std::string words(uint64_t& state, size_t count, bool capitalise) const;

  CorpusOptions options_;
  std::vector<std::string> vocabulary_;
  std::vector<double> cumulative_;  // Zipf weights, summed
  std::vector<std::string> page_names_;
  mutable size_t text_bytes_ = 0;
};

}  // namespace tessary::bench
