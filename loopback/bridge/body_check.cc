// The bridge's own JSON checker, kept whole in one file past the usual size: its speed and its
// exact messages are measured (bench/bridge_ingest.cc, tests/loopback), and its scanner reads
// top to bottom as one state machine.
#include "loopback/bridge/body_check.h"

#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessary {
namespace {

// Line and column (both from 1, columns in bytes) of a byte offset.
std::string position_text(std::string_view text, size_t offset) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

bool is_space(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A single-pass, allocation-light JSON validator. It never builds a document and keeps its
// nesting on a small heap stack, so a payload costs only its own bytes and hostile nesting is
// refused at the limit instead of exhausting the thread's stack.
//
// The read position is a local of `run`, handed to each step by reference and kept in a
// register once the steps are inlined: as a member, every byte read through a char pointer
// (which may alias the object) would reload or store it. A failure records its own position.
//
// A helper thread may have checked stretches of the text ahead (see JsonStretches). Each one
// runs from the comma after an array element to the bracket that closes that array. When the
// check arrives at a stretch's comma in an array, the stretch came out exactly as this check
// would have found it, since nothing there depends on what encloses the array but the depth:
// the check goes on from the closing bracket.
class Validator {
 public:
  // `quiet`: failures are not worded. `utf8`: the bytes of strings must also be well-formed
  // UTF-8 (elsewhere JSON allows only ASCII anyway).
  Validator(std::string_view text, bool quiet, bool utf8 = false)
      : text_(text), end_(text.data() + text.size()), quiet_(quiet), utf8_(utf8) {}

  // The whole text.
  std::optional<std::string> run(JsonStretches* stretches) {
    const char* p = text_.data();
    skip_space(p);
    if (!value(p)) return error_;
    stretches_ = stretches;
    if (stretches_) next_stretch(nullptr);
    // After the top-level value, only white space may follow.
    for (;;) {
      skip_space(p);
      if (p == end_) {
        if (stack_.empty()) return std::nullopt;
        return fail_eof(stack_.back() ? "an object" : "an array");
      }
      if (stack_.empty()) return fail(p, "trailing characters after the JSON value");
      if (static_cast<size_t>(p - text_.data()) >= stretch_start_) p = past_stretch(p);
      if (step(p) == Step::kFailed) return error_;
    }
  }

  // A stretch of the text from the comma at `start` inside an array, as far as the bracket that
  // closes the array: true when it is sound, with `close` at the bracket and the deepest
  // nesting reached in `depth` (the array itself counting 1).
  bool run_stretch(size_t start, size_t& close, size_t& depth, const std::atomic<bool>& abandoned) {
    const char* p = text_.data() + start;
    stack_.assign(1, false);
    deepest_ = 1;
    for (unsigned steps = 1;; ++steps) {
      skip_space(p);
      if (p == end_) return false;
      if (stack_.size() == 1 && *p == ']') {
        close = static_cast<size_t>(p - text_.data());
        depth = deepest_;
        return true;
      }
      if (step(p) == Step::kFailed) return false;
      // The main check may have finished, or gone on alone, meanwhile.
      if (steps % 4096 == 0 && abandoned.load(std::memory_order_relaxed)) return false;
    }
  }

 private:
  enum class Step { kDone, kFailed };

  // After a member or element, inside a container.
  [[gnu::always_inline]] Step step(const char*& p) {
    bool in_object = stack_.back();
    char c = *p;
    if (c == ',') {
      ++p;
      skip_space(p);
      if (in_object && !key(p)) return Step::kFailed;
      if (!value(p)) return Step::kFailed;
    } else if (c == (in_object ? '}' : ']')) {
      ++p;
      stack_.pop_back();
    } else {
      fail(p, in_object ? "expected `,` or `}`" : "expected `,` or `]`");
      return Step::kFailed;
    }
    return Step::kDone;
  }

  // At or past the next stretch's start: where to go on from.
  [[gnu::cold, gnu::noinline]] const char* past_stretch(const char* p) {
    // Only a stretch met at its comma, inside an array, may stand for the check of its text;
    // then only a sound one, at a depth that keeps it within the limit.
    if (p == text_.data() + stretch_start_ && !stack_.back()) {
      JsonStretches::Stretch stretch = stretches_->wait_for(stretch_index_);
      if (stretch.sound && stack_.size() - 1 + stretch.depth <= kMaxJsonDepth) {
        next_stretch(&stretch);
        return text_.data() + stretch.close;
      }
    }
    // The check goes on alone.
    stretches_->abandon();
    stretch_start_ = SIZE_MAX;
    return p;
  }

  void next_stretch(const JsonStretches::Stretch* done) {
    if (done) ++stretch_index_;
    stretch_start_ = stretches_->start_of(stretch_index_);
  }

  [[gnu::cold, gnu::noinline]] std::string fail(const char* at, std::string_view what) {
    if (quiet_) return {};  // a quiet check only tells whether the text is sound
    error_ = std::string(what) + " at " + position_text(text_, static_cast<size_t>(at - text_.data()));
    return error_;
  }
  [[gnu::cold, gnu::noinline]] std::string fail_eof(std::string_view what) {
    return fail(end_, "unexpected end of input while parsing " + std::string(what));
  }

  [[gnu::always_inline]] void skip_space(const char*& p) const {
    while (p < end_ && is_space(static_cast<unsigned char>(*p))) ++p;
  }

  // One value; an opening bracket only pushes the container and goes on to its first member or
  // element (the rest are read by run()).
  [[gnu::always_inline]] bool value(const char*& p) {
    for (;;) {
      if (p == end_) return fail_eof("a value"), false;
      switch (*p) {
        case '{':
        case '[': {
          bool object = *p == '{';
          // (An empty container counts too, though it never goes on the stack.)
          deepest_ = std::max(deepest_, stack_.size() + 1);
          if (stack_.size() >= kMaxJsonDepth) {
            fail(p, "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
            return false;
          }
          ++p;
          skip_space(p);
          if (p < end_ && *p == (object ? '}' : ']')) {
            ++p;
            return true;
          }
          stack_.push_back(object);
          if (object && !key(p)) return false;
          continue;
        }
        case '"':
          return string(p);
        case 't':
          return literal(p, "true");
        case 'f':
          return literal(p, "false");
        case 'n':
          return literal(p, "null");
        default:
          return number(p);
      }
    }
  }

  // A member's key and colon, with the white space around them.
  [[gnu::always_inline]] bool key(const char*& p) {
    if (p == end_) return fail_eof("an object"), false;
    if (*p != '"') return fail(p, "expected a string key"), false;
    if (!string(p)) return false;
    skip_space(p);
    if (p == end_) return fail_eof("an object"), false;
    if (*p != ':') return fail(p, "expected `:`"), false;
    ++p;
    skip_space(p);
    return true;
  }

  bool literal(const char*& p, std::string_view word) {
    if (static_cast<size_t>(end_ - p) < word.size() || std::string_view(p, word.size()) != word) {
      fail(p, "invalid literal");
      return false;
    }
    p += word.size();
    return true;
  }

  bool number(const char*& p) {
    const char* start = p;
    if (p < end_ && *p == '-') ++p;
    if (p == end_) return fail_eof("a number"), false;
    if (*p == '0') {
      ++p;
    } else if (is_digit(static_cast<unsigned char>(*p))) {
      while (p < end_ && is_digit(static_cast<unsigned char>(*p))) ++p;
    } else {
      return fail(start, "expected a value"), false;
    }
    if (p < end_ && *p == '.') {
      ++p;
      if (p == end_ || !is_digit(static_cast<unsigned char>(*p))) return fail(p, "invalid number"), false;
      while (p < end_ && is_digit(static_cast<unsigned char>(*p))) ++p;
    }
    if (p < end_ && (*p == 'e' || *p == 'E')) {
      ++p;
      if (p < end_ && (*p == '+' || *p == '-')) ++p;
      if (p == end_ || !is_digit(static_cast<unsigned char>(*p))) return fail(p, "invalid number"), false;
      while (p < end_ && is_digit(static_cast<unsigned char>(*p))) ++p;
    }
    return true;
  }

  // The first byte at or after `p` that ends a run of plain string bytes: '"', '\\' or a
  // control character, and with kStopAtHigh any byte from 0x80 on; `end_` when there is none.
  template <bool kStopAtHigh>
  [[gnu::always_inline]] const char* skip_plain(const char* p) const {
    const char* end = end_;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                                     _mm_cmpeq_epi8(_mm_max_epu8(chunk, control), control));
      int mask = _mm_movemask_epi8(special);
      if constexpr (kStopAtHigh) mask |= _mm_movemask_epi8(chunk);
      if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
      p += 16;
    }
#endif
    while (p < end) {
      auto c = static_cast<unsigned char>(*p);
      if (c == '"' || c == '\\' || c < 0x20 || (kStopAtHigh && c >= 0x80)) return p;
      ++p;
    }
    return p;
  }

  // One well-formed UTF-8 character at `p`, whose first byte is 0x80 or above, by the Unicode
  // standard's table; moves past it.
  bool utf8_character(const char*& p) const {
    auto at = [&](size_t k) { return static_cast<unsigned char>(p[k]); };
    unsigned char b = at(0);
    size_t width = (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
    if (width == 0 || static_cast<size_t>(end_ - p) < width) return false;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
    if (at(1) < lo || at(1) > hi) return false;
    for (size_t k = 2; k < width; ++k) {
      if (at(k) < 0x80 || at(k) > 0xBF) return false;
    }
    p += width;
    return true;
  }

  // Characters from 0x80 on are checked one by one where a string has a few; after
  // kCharactersOneByOne of them, the rest of the string is checked a run at a time.
  static constexpr unsigned kCharactersOneByOne = 8;

  // Reads the four hex digits after the 'u' at `p` into `unit`; `p` ends past them.
  bool hex_unit(const char*& p, unsigned& unit) {
    for (int i = 1; i <= 4; ++i) {
      if (p + i >= end_) return fail_eof("a string"), false;
      auto c = static_cast<unsigned char>(p[i]);
      if (!is_hex(c)) return fail(p + i, "invalid \\u escape"), false;
      unit = unit * 16 + (is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    p += 5;
    return true;
  }

  [[gnu::always_inline]] bool string(const char*& p) {
    ++p;  // the opening quote
    unsigned high_characters = 0;
    for (;;) {
      if (!utf8_) {
        p = skip_plain<false>(p);
      } else if (high_characters < kCharactersOneByOne) {
        p = skip_plain<true>(p);
      } else {
        // The run up to the next quote, escape or control character ends where a character
        // ends, or is not well formed.
        const char* run = p;
        p = skip_plain<false>(p);
        if (!simdjson::validate_utf8(run, static_cast<size_t>(p - run))) return fail(run, "invalid UTF-8"), false;
      }
      if (p == end_) return fail_eof("a string"), false;
      auto c = static_cast<unsigned char>(*p);
      if (c == '"') {
        ++p;
        return true;
      }
      if (c >= 0x80) {
        ++high_characters;
        if (!utf8_character(p)) return fail(p, "invalid UTF-8"), false;
        continue;
      }
      if (c < 0x20) return fail(p, "control character in a string"), false;
      // An escape.
      ++p;
      if (p == end_) return fail_eof("a string"), false;
      switch (*p) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          ++p;
          break;
        case 'u': {
          // A surrogate escape names a character only as a high-then-low pair; the library's
          // reader refuses a lone one, so the check does too.
          unsigned unit = 0;
          if (!hex_unit(p, unit)) return false;
          if (unit >= 0xDC00 && unit <= 0xDFFF) return fail(p - 6, "lone surrogate in a \\u escape"), false;
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            unsigned low = 0;
            if (end_ - p < 2 || p[0] != '\\' || p[1] != 'u')
              return fail(p - 6, "lone surrogate in a \\u escape"), false;
            ++p;
            if (!hex_unit(p, low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail(p - 6, "lone surrogate in a \\u escape"), false;
          }
          break;
        }
        default:
          return fail(p, "invalid escape"), false;
      }
    }
  }

  std::string_view text_;
  const char* end_;
  bool quiet_;
  bool utf8_;
  std::vector<bool> stack_;  // true: object, false: array
  size_t deepest_ = 1;
  std::string error_;
  JsonStretches* stretches_ = nullptr;
  size_t stretch_index_ = 0;
  size_t stretch_start_ = SIZE_MAX;  // the next stretch's comma
};

// Stretches are looked for this far after where the search starts; a stretch that follows
// another starts at least kStretchSpacing after it, so that arrays of a few small objects never
// cost a hand-over each.
constexpr size_t kStretchSearch = 256 << 10;
constexpr size_t kStretchSpacing = 64 << 10;

// The comma of the first "}" "," "{" (white space allowed between) from `from` on, within
// kStretchSearch bytes, or SIZE_MAX. Whether it stands outside a string is known only when the
// main check gets there.
size_t stretch_start_after(std::string_view text, size_t from) {
  std::string_view window = text.substr(0, std::min(text.size(), from + kStretchSearch));
  while (from < window.size()) {
    size_t comma = window.find(',', from);
    if (comma == std::string_view::npos) return SIZE_MAX;
    size_t before = comma, after = comma + 1;
    while (before > 0 && is_space(static_cast<unsigned char>(text[before - 1]))) --before;
    while (after < text.size() && is_space(static_cast<unsigned char>(text[after]))) ++after;
    if (before > 0 && text[before - 1] == '}' && after < text.size() && text[after] == '{') return comma;
    from = comma + 1;
  }
  return SIZE_MAX;
}
}  // namespace

std::optional<std::string> json_syntax_error(std::string_view text, JsonStretches* stretches) {
  return Validator(text, /*quiet=*/false).run(stretches);
}

bool json_and_utf8_sound(std::string_view text, JsonStretches* stretches) {
  // Stretches checked without the UTF-8 rule cannot stand for this check.
  if (stretches && !stretches->utf8()) stretches = nullptr;
  return !Validator(text, /*quiet=*/true, /*utf8=*/true).run(stretches).has_value();
}

JsonStretches::JsonStretches(std::string_view text, size_t from, bool utf8)
    : text_(text), utf8_(utf8), first_start_(stretch_start_after(text, from)) {}

void JsonStretches::check() {
  try {
    size_t start = first_start_;
    Validator validator(text_, /*quiet=*/true, utf8_);
    while (start != SIZE_MAX && !abandoned_.load(std::memory_order_relaxed)) {
      Stretch stretch;
      stretch.sound = validator.run_stretch(start, stretch.close, stretch.depth, abandoned_);
      size_t next =
          stretch.sound ? stretch_start_after(text_, std::max(stretch.close, start + kStretchSpacing)) : SIZE_MAX;
      {
        std::lock_guard lock(mutex_);
        checked_.push_back(stretch);
        starts_.push_back(next);
      }
      ready_.notify_all();
      start = next;
    }
  } catch (const std::exception&) {
    // What is left unchecked here, the main check does alone.
  }
  std::lock_guard lock(mutex_);
  finished_ = true;
  ready_.notify_all();
}

size_t JsonStretches::start_of(size_t index) {
  if (index == 0) return first_start_;
  std::lock_guard lock(mutex_);
  // The start of a stretch is published with the result of the one before it, which the main
  // check has taken by then.
  return index - 1 < starts_.size() ? starts_[index - 1] : SIZE_MAX;
}

JsonStretches::Stretch JsonStretches::wait_for(size_t index) {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return checked_.size() > index || finished_; });
  return checked_.size() > index ? checked_[index] : Stretch{};
}

void JsonStretches::abandon() { abandoned_.store(true, std::memory_order_relaxed); }

}  // namespace tessary
