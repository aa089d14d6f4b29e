#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/result.h"

namespace sentencepiece {
class SentencePieceProcessor;
}

namespace tessary::meaning {

// SigLIP's text processor: the ids its own tokenizer gives a text (lower-cased one character at
// a time, ASCII punctuation removed, white space folded, cut to the model's length with the end
// token, padded), read from the model's spiece.model.
class SiglipTokenizer {
 public:
  [[nodiscard]] static Result<std::unique_ptr<SiglipTokenizer>> load(const std::filesystem::path& model_dir,
                                                                     size_t length);
  ~SiglipTokenizer();

  [[nodiscard]] Result<std::vector<int64_t>> ids(std::string_view text) const;

 private:
  SiglipTokenizer() = default;
  // The pieces of one stretch of text between special tokens.
  [[nodiscard]] Result<std::vector<std::string>> pieces(std::string text) const;

  std::unique_ptr<sentencepiece::SentencePieceProcessor> model_;
  size_t length_ = 64;
  size_t unk_pieces_ = 0;  // how many pieces "<unk>" itself encodes to
  int64_t end_id_ = 1, unk_id_ = 2;
};

// Python's str.lower() of each character on its own, as the tokenizer applies it.
[[nodiscard]] std::string lower_each_character(std::string_view text);
// Python's str.isspace() for one code point.
[[nodiscard]] bool is_python_space(char32_t c);

}  // namespace tessary::meaning
