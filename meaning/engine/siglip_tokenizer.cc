/*
 * Turns a text into the fixed-length row of token ids that SigLIP's text encoder takes. load()
 * opens the SentencePiece model and notes the ids of the two special tokens. ids() then marks and
 * lowers the text, splits it around those tokens and sends each ordinary stretch through pieces(),
 * which cleans it with canonical() before encoding. The pieces become ids, cut or padded to
 * length_.
 */
#include "meaning/engine/siglip_tokenizer.h"

#include <sentencepiece_processor.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace tessary::meaning {
namespace {

constexpr std::string_view kSpaceMark = "\u2581";  // SentencePiece's word start
constexpr std::string_view kEnd = "</s>";
constexpr std::string_view kUnknown = "<unk>";
constexpr std::string_view kPunctuation = R"(!"#$%&'()*+,-./:;<=>?@[\]^_`{|}~)";

// The code points of UTF-8 text; a broken sequence reads as U+FFFD.
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  int32_t i = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    out.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c));
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  uint8_t buffer[4];
  int32_t written = 0;
  UBool failed = false;
  U8_APPEND(buffer, written, 4, static_cast<UChar32>(c), failed);
  if (!failed) out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(written));
}

// Counts the UTF-8 bytes of the leading white space and returns a view into the caller's text,
// which must outlive it. A broken sequence reads as U+FFFD, which is not white space, so the
// points counted have their true byte lengths.
std::string_view strip_left(std::string_view text) {
  auto points = code_points(text);
  size_t skip = 0;
  for (char32_t c : points) {
    if (!is_python_space(c)) break;
    skip += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  }
  return text.substr(std::min(skip, text.size()));
}

std::string_view strip_right(std::string_view text) {
  auto points = code_points(text);
  size_t keep = text.size();
  for (auto it = points.rbegin(); it != points.rend() && is_python_space(*it); ++it) {
    keep -= *it < 0x80 ? 1 : *it < 0x800 ? 2 : *it < 0x10000 ? 3 : 4;
  }
  return text.substr(0, keep);
}

// Punctuation out, each run of white space one space, none at either end.
std::string canonical(std::string_view text) {
  std::string out;
  bool in_space = false;
  for (char32_t c : code_points(text)) {
    // Punctuation leaves in_space as it was and adds no space itself: "don't" becomes "dont", and
    // " a , b." becomes "a b".
    if (c < 0x80 && kPunctuation.find(static_cast<char>(c)) != std::string_view::npos) continue;
    if (is_python_space(c)) {
      in_space = true;
      continue;
    }
    if (in_space && !out.empty()) out.push_back(' ');
    in_space = false;
    append_utf8(out, c);
  }
  return out;
}

}  // namespace

// The range from U+2000 stops at U+200A, so the zero-width space U+200B counts as text.
bool is_python_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Lowering each code point alone keeps context out: a capital sigma at a word's end becomes the
// ordinary small sigma, not the final form.
std::string lower_each_character(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : code_points(text)) {
    UChar source[2];
    int32_t source_length = 0;
    U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(c));
    UChar lowered[8];
    UErrorCode status = U_ZERO_ERROR;
    int32_t lowered_length = u_strToLower(lowered, 8, source, source_length, "", &status);
    // A result too long for the buffer comes back as a failure status, and the character is then
    // kept as it was.
    if (U_FAILURE(status) || lowered_length > 8) {
      append_utf8(out, c);
      continue;
    }
    for (int32_t i = 0; i < lowered_length;) {
      UChar32 point = 0;
      U16_NEXT(lowered, i, lowered_length, point);
      append_utf8(out, static_cast<char32_t>(point));
    }
  }
  return out;
}

Result<std::unique_ptr<SiglipTokenizer>> SiglipTokenizer::load(const std::filesystem::path& model_dir, size_t length) {
  std::unique_ptr<SiglipTokenizer> tokenizer(new SiglipTokenizer());
  tokenizer->model_ = std::make_unique<sentencepiece::SentencePieceProcessor>();
  const auto file = model_dir / "spiece.model";
  if (auto loaded = tokenizer->model_->Load(file.string()); !loaded.ok()) {
    return fail(ErrorKind::kDamaged,
                "Could not read the model's tokenizer " + file.string() + ": " + loaded.ToString());
  }
  tokenizer->length_ = length;
  tokenizer->end_id_ = tokenizer->model_->PieceToId(std::string(kEnd));
  tokenizer->unk_id_ = tokenizer->model_->PieceToId(std::string(kUnknown));
  // Encodes the unknown token alone to learn how many pieces pieces() must take off the front of
  // its own results.
  std::vector<std::string> unknown;
  if (auto encoded = tokenizer->model_->Encode(std::string(kUnknown), &unknown); !encoded.ok()) {
    return fail(ErrorKind::kDamaged, "The model's tokenizer cannot encode its own unknown token");
  }
  tokenizer->unk_pieces_ = unknown.size();
  return tokenizer;
}

SiglipTokenizer::~SiglipTokenizer() = default;

Result<std::vector<std::string>> SiglipTokenizer::pieces(std::string text) const {
  // Encoded after "<unk>" and without its pieces, so no word-start mark is added in front.
  std::vector<std::string> pieces;
  if (auto encoded = model_->Encode(std::string(kUnknown) + canonical(text), &pieces); !encoded.ok()) {
    return fail("The model's tokenizer failed: " + encoded.ToString());
  }
  // A stretch of punctuation alone is empty after canonical(), so nothing but the pieces of
  // "<unk>" was encoded and the result is empty.
  if (pieces.size() >= unk_pieces_) pieces.erase(pieces.begin(), pieces.begin() + static_cast<ptrdiff_t>(unk_pieces_));
  return pieces;
}

Result<std::vector<int64_t>> SiglipTokenizer::ids(std::string_view text) const {
  // The text starts with a word-start mark (and holds no other), then is lowered.
  std::string marked(kSpaceMark);
  // Marks already in the text become plain spaces: "a▁b" turns into "▁a b". Testing at every byte
  // is enough, as a UTF-8 character cannot begin inside another.
  for (size_t at = 0; at < text.size();) {
    if (text.substr(at).starts_with(kSpaceMark)) {
      marked.push_back(' ');
      at += kSpaceMark.size();
    } else {
      marked.push_back(text[at++]);
    }
  }
  // Lowering comes before the search below, so "</S>" in a text also counts as the end token.
  marked = lower_each_character(marked);
  // Split around the special tokens, which eat the white space on both their sides.
  std::vector<std::string> stretches;
  std::vector<bool> special;
  // Ordinary and special stretches alternate, starting and ending with an ordinary one, perhaps
  // empty: "▁a</s>b" gives "▁a", "</s>", "b". The bound is <= so that a token at the very end is
  // still followed by an empty stretch.
  for (size_t at = 0; at <= marked.size();) {
    size_t end = marked.find(kEnd, at), unknown = marked.find(kUnknown, at);
    // npos is the largest size_t, so min picks the earlier token, or the only one found.
    size_t next = std::min(end, unknown);
    stretches.push_back(marked.substr(at, next == std::string::npos ? std::string::npos : next - at));
    special.push_back(false);
    if (next == std::string::npos) break;
    const std::string_view token = next == end ? kEnd : kUnknown;
    stretches.emplace_back(token);
    special.push_back(true);
    at = next + token.size();
  }
  for (size_t i = 0; i < stretches.size(); ++i) {
    if (!special[i]) continue;
    if (i + 1 < stretches.size()) stretches[i + 1] = std::string(strip_left(stretches[i + 1]));
    if (i > 0) stretches[i - 1] = std::string(strip_right(stretches[i - 1]));
  }
  std::vector<std::string> tokens;
  std::vector<bool> token_special;
  for (size_t i = 0; i < stretches.size(); ++i) {
    if (stretches[i].empty()) continue;
    if (special[i]) {
      tokens.push_back(stretches[i]);
      token_special.push_back(true);
      continue;
    }
    auto found = pieces(stretches[i]);
    if (!found) return found.failure();
    for (auto& piece : found.value()) {
      tokens.push_back(std::move(piece));
      token_special.push_back(false);
    }
  }
  // A lone word-start mark before a special token is dropped.
  if (tokens.size() > 1 && tokens[0] == kSpaceMark && token_special[1]) {
    // Both vectors lose their first entry, so an index still means the same token in each.
    tokens.erase(tokens.begin());
    token_special.erase(token_special.begin());
  }
  std::vector<int64_t> ids;
  for (size_t i = 0; i < tokens.size(); ++i) {
    ids.push_back(token_special[i] ? (tokens[i] == kEnd ? end_id_ : unk_id_) : model_->PieceToId(tokens[i]));
  }
  // Cut to leave room for the end token, which is added unless the text already ends with it;
  // the padding is the end token too.
  if (ids.size() > length_ - 1) ids.resize(length_ - 1);
  if (ids.empty() || ids.back() != end_id_) ids.push_back(end_id_);
  ids.resize(length_, end_id_);
  return ids;
}

}  // namespace tessary::meaning
