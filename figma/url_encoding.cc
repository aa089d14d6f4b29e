#include "figma/url_encoding.h"

#include <cstdint>

namespace tessary::figma {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool is_alnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

void append_percent(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

template <typename Keep>
std::string percent_encode(std::string_view text, Keep keep) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (keep(c)) {
      out += ch;
    } else {
      append_percent(out, c);
    }
  }
  return out;
}

bool is_unreserved(unsigned char c) { return is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

}  // namespace

std::string form_urlencode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if (is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      append_percent(out, c);
    }
  }
  return out;
}

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += form_urlencode(name);
    out += '=';
    out += form_urlencode(value);
  }
  return out;
}

std::string encode_path_segment(std::string_view segment) {
  if (!segment.empty() && segment.find_first_not_of('.') == std::string_view::npos) {
    return percent_encode(segment, [](unsigned char) { return false; });
  }
  return percent_encode(segment, [](unsigned char c) {
    if (is_unreserved(c)) return true;
    switch (c) {
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case ':':
      case '@':
        return true;
      default:
        return false;
    }
  });
}

std::string encode_query_text(std::string_view value) {
  return percent_encode(value, [](unsigned char c) {
    if (is_unreserved(c)) return true;
    switch (c) {
      case ':':
      case ',':
      case ';':
      case '!':
      case '$':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '@':
      case '/':
      case '?':
        return true;
      default:
        return false;
    }
  });
}

}  // namespace tessary::figma
