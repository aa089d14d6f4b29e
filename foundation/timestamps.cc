/*
 * Turns milliseconds since the epoch into ISO-8601 text and back. Parsing walks the text once
 * through a Reader, whose cursor moves only past what it accepts, then counts days with
 * days_from_civil and adds time and offset. Parts left out keep their defaults, so a bare year
 * means its first of January. Writing relies on gmtime_r instead of the day arithmetic.
 */
#include "foundation/timestamps.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace tessary {
namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian); months and days may run
// past their ends and are carried.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
  // Years start in March here, which puts the leap day last; January and February belong to the
  // year before.
  year -= month <= 2;
  // Division rounds towards zero, so negative years are shifted first: year -1 gives -400 / 400 =
  // -1, and year_of_era becomes 399.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  // With March as month 0, the formula gives the days before each month: for May (153 * 2 + 2) / 5
  // = 61, which is March's 31 plus April's 30.
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146097 days. 1970-01-01 is era 4, day 135080, and 4 * 146097 + 135080
  // = 719468, so it comes out as 0.
  return era * 146097 + day_of_era - 719468;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool at_end() const { return at_ == text_.size(); }
  bool peek(char c) const { return at_ < text_.size() && text_[at_] == c; }
  bool take(char c) {
    if (!peek(c)) return false;
    ++at_;
    return true;
  }
  bool take_any(std::string_view chars) {
    if (at_ < text_.size() && chars.find(text_[at_]) != std::string_view::npos) return ++at_, true;
    return false;
  }
  // Exactly `count` digits.
  std::optional<int64_t> digits(size_t count) {
    if (at_ + count > text_.size()) return std::nullopt;
    int64_t value = 0;
    for (size_t i = 0; i < count; ++i) {
      char c = text_[at_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    // Moves only once all digits are known to be good; a failed call leaves the cursor where it
    // was.
    at_ += count;
    return value;
  }
  // One or more digits, of which the first three count as milliseconds.
  std::optional<int64_t> fraction_ms() {
    size_t start = at_;
    int64_t ms = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      // Further digits are passed over without rounding: ".1239" gives 123.
      if (at_ - start < 3) ms = ms * 10 + (text_[at_] - '0');
      ++at_;
    }
    size_t count = at_ - start;
    if (count == 0) return std::nullopt;
    // Fills up short fractions, so ".5" means 500 and ".05" means 50.
    for (size_t i = count; i < 3; ++i) ms *= 10;
    return ms;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

std::string timestamp_of(int64_t milliseconds) {
  auto seconds = static_cast<std::time_t>(milliseconds / 1000);
  int64_t ms = milliseconds % 1000;
  // The remainder takes the sign of the input: -1 splits into 0 seconds and -1 ms, which becomes
  // second -1 and 999 ms, or 23:59:59.999 the day before the epoch.
  if (ms < 0) ms += 1000, --seconds;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms));
  return buffer;
}

std::string now_timestamp() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return timestamp_of(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::optional<double> parse_timestamp_ms(std::string_view text) {
  Reader in(text);
  std::optional<int64_t> year;
  if (in.peek('+') || in.peek('-')) {
    bool negative = in.take('-');
    if (!negative) in.take('+');
    year = in.digits(6);
    if (year && negative) year = -*year;
  } else {
    year = in.digits(4);
  }
  if (!year) return std::nullopt;
  int64_t month = 1, day = 1, hour = 0, minute = 0, second = 0, ms = 0;
  bool has_time = false;
  bool utc = true;
  int64_t offset_minutes = 0;
  if (in.take('-')) {
    auto m = in.digits(2);
    if (!m || *m < 1 || *m > 12) return std::nullopt;
    month = *m;
    if (in.take('-')) {
      auto d = in.digits(2);
      // Not checked against the month: the day is simply added later, so 2023-02-31 becomes 3
      // March.
      if (!d || *d < 1 || *d > 31) return std::nullopt;
      day = *d;
    }
  }
  if (in.take_any("Tt ")) {
    has_time = true;
    auto h = in.digits(2);
    if (!h || !in.take(':')) return std::nullopt;
    auto mi = in.digits(2);
    if (!mi || *h > 24 || *mi > 59) return std::nullopt;
    hour = *h, minute = *mi;
    if (in.take(':')) {
      auto s = in.digits(2);
      if (!s || *s > 59) return std::nullopt;
      second = *s;
      if (in.take('.')) {
        auto f = in.fraction_ms();
        if (!f) return std::nullopt;
        ms = *f;
      }
    }
    // Hour 24 stands only for the day's very end; the sum below turns it into midnight of the next
    // day.
    if (hour == 24 && (minute != 0 || second != 0 || ms != 0)) return std::nullopt;
    if (in.take_any("Zz")) {
      utc = true;
    } else if (in.peek('+') || in.peek('-')) {
      int sign = in.take('-') ? -1 : (in.take('+'), 1);
      auto oh = in.digits(2);
      if (!oh || !in.take(':')) return std::nullopt;
      auto om = in.digits(2);
      if (!om || *oh > 23 || *om > 59) return std::nullopt;
      // The sign covers the minutes too: "-05:30" is -330.
      offset_minutes = sign * (*oh * 60 + *om);
    } else {
      utc = false;  // a date-time without an offset is local time
    }
  }
  if (!in.at_end()) return std::nullopt;
  int64_t days = days_from_civil(*year, month, day);
  int64_t value = ((days * 24 + hour) * 60 + minute) * 60 * 1000 + second * 1000 + ms;
  // Local time runs ahead of UTC by the offset, so 12:00+02:00 becomes 10:00.
  value -= offset_minutes * 60 * 1000;
  if (has_time && !utc) {
    std::time_t guess = static_cast<std::time_t>(value / 1000);
    std::tm local{};
    localtime_r(&guess, &local);
    // tm_gmtoff counts seconds east of UTC, so it is subtracted like a written offset.
    value -= static_cast<int64_t>(local.tm_gmtoff) * 1000;
  }
  // Beyond this JavaScript's dates end.
  if (value > 8640000000000000 || value < -8640000000000000) return std::nullopt;
  // Exact, because the limit above lies below 2^53.
  return static_cast<double>(value);
}

}  // namespace tessary
