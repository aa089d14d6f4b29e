/*
 * Folds text for search by lower-casing and trimming it, and splits folded text into terms.
 * `fold_text_into` lower-cases ASCII in place and hands anything else to ICU after ill-formed
 * bytes are replaced. Trimming and splitting share `space_length_at`, so they agree on what white
 * space is.
 */
#include "library/index/text_fold.h"

#include <unicode/ucasemap.h>

#include <memory>

#include "foundation/utf8.h"

namespace tessary::library {
namespace {

// One case map per thread: ICU's are not shared between threads.
UCaseMap* case_map() {
  struct Closer {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
  };
  thread_local std::unique_ptr<UCaseMap, Closer> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, Closer>(ucasemap_open("", 0, &status));
  }();
  return map.get();
}

// The text with every ill-formed sequence replaced by U+FFFD, as a JavaScript string holds it.
std::string well_formed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t length = utf8_char_length(text, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Moving on one byte lets a valid character right after a bad byte survive. Each such byte
      // grows to three, so the reserved size is only a first guess.
      ++i;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

std::string lower_unicode(std::string_view text) {
  std::string source = well_formed(text);
  std::string out(source.size() + source.size() / 2 + 16, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucasemap_utf8ToLower(case_map(), out.data(), static_cast<int32_t>(out.size()), source.data(),
                                        static_cast<int32_t>(source.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<size_t>(length), '\0');
    // ICU does nothing when entered with a failed status, so it is cleared before the retry. The
    // first call gave the exact length needed; filling the buffer without a terminator is only a
    // warning, not a failure.
    status = U_ZERO_ERROR;
    length = ucasemap_utf8ToLower(case_map(), out.data(), static_cast<int32_t>(out.size()), source.data(),
                                  static_cast<int32_t>(source.size()), &status);
  }
  if (U_FAILURE(status)) return source;
  out.resize(static_cast<size_t>(length));
  return out;
}

bool is_js_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// The byte length of the white-space character that ends at `end`, or 0.
size_t space_length_before(std::string_view text, size_t end) {
  // Steps back over continuation bytes to a lead byte: for U+3000 (E3 80 80) that is three back.
  // The character found there must end exactly at `end`, or the answer is 0.
  size_t start = end;
  for (size_t back = 1; back <= 4 && back <= end; ++back) {
    if ((static_cast<unsigned char>(text[end - back]) & 0xC0) != 0x80) {
      start = end - back;
      break;
    }
  }
  if (start == end) return 0;
  return space_length_at(text, start) == end - start ? end - start : 0;
}

}  // namespace

size_t space_length_at(std::string_view text, size_t at) {
  if (at >= text.size()) return 0;
  size_t length = utf8_char_length(text, at);
  if (length == 0) return 0;
  return is_js_space(utf8_code_point(text, at, length)) ? length : 0;
}

// `text` must not view `out` itself, since appending may move those bytes and `text` is read again
// for non-ASCII input.
size_t fold_text_into(std::string& out, std::string_view text) {
  const size_t at = out.size();
  out.append(text);
  std::string_view added = std::string_view(out).substr(at);
  bool ascii = true;
  {
    unsigned char seen = 0;
    for (size_t i = at; i < out.size(); ++i) {
      auto byte = static_cast<unsigned char>(out[i]);
      seen |= byte;
      // The unsigned cast wraps bytes below 'A' to huge values, so one comparison tests both ends
      // of A to Z.
      out[i] = static_cast<char>(static_cast<unsigned>(byte - 'A') < 26u ? byte + 32 : byte);
    }
    ascii = seen < 0x80;
  }
  if (!ascii) {
    out.resize(at);
    out.append(lower_unicode(text));
  }
  added = std::string_view(out).substr(at);
  size_t begin = 0;
  size_t end = added.size();
  while (size_t length = space_length_at(added, begin)) begin += length;
  while (end > begin) {
    size_t length = space_length_before(added, end);
    if (length == 0) break;
    end -= length;
  }
  // The tail goes first, while `end` still counts from `at`. Folding "  Hi " onto "ab" gives begin
  // 2 and end 4: cut to "ab  hi", then erased to "abhi", answering 2.
  out.resize(at + end);
  if (begin > 0) out.erase(at, begin);
  return end - begin;
}

std::string fold_text(std::string_view text) {
  std::string folded;
  fold_text_into(folded, text);
  return folded;
}

// The terms are views into `folded`, which must outlive them unchanged.
std::vector<std::string_view> split_terms(std::string_view folded) {
  std::vector<std::string_view> terms;
  size_t i = 0;
  size_t start = 0;
  bool in_term = false;
  while (i < folded.size()) {
    size_t space = space_length_at(folded, i);
    if (space > 0) {
      if (in_term) terms.push_back(folded.substr(start, i - start));
      in_term = false;
      i += space;
      continue;
    }
    if (!in_term) start = i;
    in_term = true;
    size_t length = utf8_char_length(folded, i);
    // An ill-formed byte has length 0; stepping over it as part of the term keeps the loop moving.
    i += length == 0 ? 1 : length;
  }
  if (in_term) terms.push_back(folded.substr(start));
  return terms;
}

}  // namespace tessary::library
