#include "figma/text_decoding.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

#include "figma/ascii_text.h"
#include "foundation/utf8.h"

namespace tessary::figma {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct IconvCloser {
  void operator()(void* handle) const { iconv_close(static_cast<iconv_t>(handle)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

std::string_view trim(std::string_view text) { return trim_blanks(text, " \t"); }

// Browsers (and most HTTP clients) read these labels as windows-1252, a superset of Latin-1.
std::string iconv_name(const std::string& charset) {
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "l1" || charset == "us-ascii" ||
      charset == "ascii" || charset == "iso8859-1" || charset == "cp1252") {
    return "WINDOWS-1252";
  }
  return charset;
}

// How many bytes to step over after an invalid sequence: one code unit of the charset.
size_t code_unit_size(const std::string& charset) {
  if (charset.starts_with("utf-16") || charset.starts_with("ucs-2")) return 2;
  if (charset.starts_with("utf-32") || charset.starts_with("ucs-4")) return 4;
  return 1;
}

std::string convert_lossy(iconv_t cd, std::string_view bytes, size_t unit) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  char* in =
      const_cast<char*>(bytes.data());  // NOLINT(cppcoreguidelines-pro-type-const-cast): iconv never writes its input
  size_t in_left = bytes.size();
  char buffer[16384];
  bool truncated = false;
  while (in_left > 0 && !truncated) {
    char* out_ptr = buffer;
    size_t out_left = sizeof buffer;
    size_t rc = iconv(cd, &in, &in_left, &out_ptr, &out_left);
    out.append(buffer, static_cast<size_t>(out_ptr - buffer));
    if (rc != static_cast<size_t>(-1) || errno == E2BIG) continue;
    out += kReplacement;
    if (errno == EILSEQ && in_left >= unit) {
      in += unit;
      in_left -= unit;
    } else {
      truncated = true;  // an incomplete sequence at the end of the body
    }
  }
  char* out_ptr = buffer;
  size_t out_left = sizeof buffer;
  iconv(cd, nullptr, nullptr, &out_ptr, &out_left);  // closing shift sequence, if any
  out.append(buffer, static_cast<size_t>(out_ptr - buffer));
  return out;
}

}  // namespace

std::string content_type_charset(std::string_view content_type) {
  size_t pos = content_type.find(';');
  while (pos != std::string_view::npos) {
    std::string_view rest = content_type.substr(pos + 1);
    size_t next = rest.find(';');
    std::string_view param = trim(rest.substr(0, next));
    size_t eq = param.find('=');
    if (eq != std::string_view::npos) {
      std::string name;
      for (char c : trim(param.substr(0, eq))) name += ascii_lower(c);
      if (name == "charset") {
        std::string_view value = trim(param.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
          value = value.substr(1, value.size() - 2);
        }
        std::string charset;
        for (char c : value) charset += ascii_lower(c);
        return charset;
      }
    }
    pos = next == std::string_view::npos ? next : pos + 1 + next;
  }
  return {};
}

std::string decode_body_text(std::string_view bytes, std::string_view content_type) {
  std::string charset = content_type_charset(content_type);
  if (charset.empty() || charset == "utf-8" || charset == "utf8" || charset == "unicode-1-1-utf-8") {
    return utf8_lossy(bytes);
  }
  iconv_t raw = iconv_open("UTF-8", iconv_name(charset).c_str());
  if (raw == reinterpret_cast<iconv_t>(-1)) return utf8_lossy(bytes);  // a charset iconv does not know
  IconvHandle cd(raw);
  return convert_lossy(raw, bytes, code_unit_size(charset));
}

}  // namespace tessary::figma
