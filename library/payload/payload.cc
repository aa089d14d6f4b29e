/*
 * Turns the JSON text of a save into a Payload in one pass, checking it on the way. Pages, frames
 * and tags go into flat lists, where a page points to its run of frames and a frame to its run of
 * tags. Texts are views into the caller's buffer, or into the payload's own decoded copies where
 * they held escapes, so the buffer must outlive the payload unchanged. Reader goes down from the
 * root and stops at the first problem, noting either broken JSON or a value of the wrong shape;
 * read_payload turns that note into the error message.
 */
#include "library/payload/payload.h"

#include <simdjson.h>

#include <algorithm>
#include <memory>

namespace tessary::library {
namespace {

namespace od = simdjson::ondemand;

// A field or value that is not what the save needs: the path to it and what it must be.
struct Refusal {
  // A path such as pages[0].frames[2].id, or "it" for the whole document, which read_payload looks
  // for.
  std::string where;
  // Ends the message, as in "file.key must be non-empty text".
  std::string must_be;
};

// Its bool methods return false to stop, with the reason in refusal_ or json_error_. text and
// number differ: for a value of another type they return false and note nothing, so the caller
// decides whether that is a refusal or just no value.
class Reader {
 public:
  explicit Reader(Payload& out) : out_(out) {}

  // The payload, or the first problem met.
  Result<bool> read(od::document& document);

 private:
  // A text value: a view of the JSON text between its quotes when it holds no escape, else its
  // decoded copy. Fails for a value that is not text.
  bool text(od::value value, std::string_view& out);
  bool number(od::value value, double& out);
  bool read_file(od::value value);
  bool read_pages(od::value value);
  bool read_page(od::value value, size_t index);
  bool read_frame(od::value value, const std::string& where);
  bool read_tags(od::value value, PayloadFrame& frame, const std::string& where);

  // Keeps the first refusal only, and returns false so that callers can return the call itself.
  bool refuse(std::string where, std::string must_be) {
    if (!refusal_) refusal_ = std::make_unique<Refusal>(Refusal{std::move(where), std::move(must_be)});
    return false;
  }
  bool broken(simdjson::error_code code) {
    if (!json_error_) json_error_ = code;
    return false;
  }

  Payload& out_;
  std::unique_ptr<Refusal> refusal_;
  simdjson::error_code json_error_ = simdjson::SUCCESS;

  // read_payload needs both notes, since the result of read does not carry the reason.
  friend Result<Payload> tessary::library::read_payload(std::string& buffer, size_t offset);
};

// Looks at the type without using up the value, which can still be read afterwards. A value whose
// type cannot be read counts as not null, so the text or number call that follows meets the error
// and notes it.
bool is_null(od::value& value) {
  od::json_type type;
  return value.type().get(type) == simdjson::SUCCESS && type == od::json_type::null;
}

// Decodes the escapes of a JSON string's inside; a lone surrogate half becomes U+FFFD.
bool unescape(std::string_view raw, std::string& out) {
  // Writes a code point as UTF-8 in one to four bytes. U+20AC takes the third branch: 0xE0 | 0x2,
  // 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
  auto append_code_point = [&](uint32_t c) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  };
  // Reads four hex digits from a position, failing when fewer are left. 99 marks a character that
  // is no hex digit.
  auto hex4 = [&](size_t at, uint32_t& value) {
    if (at + 4 > raw.size()) return false;
    value = 0;
    for (size_t i = at; i < at + 4; ++i) {
      char c = raw[i];
      uint32_t digit = c >= '0' && c <= '9'   ? c - '0'
                       : c >= 'a' && c <= 'f' ? c - 'a' + 10
                       : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : 99;
      if (digit > 15) return false;
      value = value * 16 + digit;
    }
    return true;
  };
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    // Steps onto the character after the backslash; a backslash at the very end has none, and
    // fails.
    if (++i >= raw.size()) return false;
    switch (raw[i]) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        uint32_t unit = 0;
        if (!hex4(i + 1, unit)) return false;
        // Leaves i on the last hex digit; the loop's own step moves past it.
        i += 4;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          uint32_t low = 0;
          // The low half would fill raw[i + 1] to raw[i + 6], so index i + 6 must exist before
          // these are read.
          if (i + 6 < raw.size() + 0 && raw[i + 1] == '\\' && raw[i + 2] == 'u' && hex4(i + 3, low) && low >= 0xDC00 &&
              low <= 0xDFFF) {
            i += 6;
            // Each half carries ten bits. D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            append_code_point(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
          } else {
            append_code_point(0xFFFD);
          }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          append_code_point(0xFFFD);
        } else {
          append_code_point(unit);
        }
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

bool Reader::text(od::value value, std::string_view& out) {
  od::json_type type;
  if (auto error = value.type().get(type); error) return broken(error);
  // No error is noted: the JSON is sound, only the type is another.
  if (type != od::json_type::string) return false;
  std::string_view token = value.raw_json_token();
  // The token runs from its opening quote to its closing one, then any white space.
  while (!token.empty() && token.back() != '"') token.remove_suffix(1);
  if (token.size() < 2) return broken(simdjson::STRING_ERROR);
  std::string_view inside = token.substr(1, token.size() - 2);
  bool escaped = false;
  // The raw token has not been through simdjson's string decoding, so raw control characters,
  // which JSON forbids inside a string, are refused here.
  for (char c : inside) {
    if (static_cast<unsigned char>(c) < 0x20) return broken(simdjson::UNESCAPED_CHARS);
    escaped |= c == '\\';
  }
  if (!escaped) {
    out = inside;
    return true;
  }
  // The view handed out points into this element, so unescaped must keep its elements in place as
  // it grows and when the payload is moved.
  std::string& decoded = out_.unescaped.emplace_back();
  if (!unescape(inside, decoded)) return broken(simdjson::STRING_ERROR);
  out = decoded;
  return true;
}

bool Reader::number(od::value value, double& out) {
  od::json_type type;
  if (auto error = value.type().get(type); error) return broken(error);
  if (type != od::json_type::number) return false;
  if (auto error = value.get_double().get(out); error) return broken(error);
  return true;
}

// Takes the root's fields in whatever order they come and passes over unknown keys. The bool says
// only whether the document was read to its end; the reason for a stop is in the reader's notes.
Result<bool> Reader::read(od::document& document) {
  od::object root;
  if (auto error = document.get_object().get(root); error) {
    if (error == simdjson::INCORRECT_TYPE) return refuse("it", "a JSON object"), false;
    return broken(error), false;
  }
  bool has_file = false, has_pages = false;
  for (auto field : root) {
    std::string_view key;
    if (auto error = field.unescaped_key().get(key); error) return broken(error), false;
    od::value value;
    if (auto error = field.value().get(value); error) return broken(error), false;
    if (key == "file") {
      has_file = true;
      if (!read_file(value)) return false;
    } else if (key == "pages") {
      has_pages = true;
      // A repeated "pages" starts over, so the last list wins and nothing of an earlier one is
      // left.
      out_.pages.clear();
      out_.frames.clear();
      out_.tags.clear();
      if (!read_pages(value)) return false;
    } else if (key == "partial") {
      bool flag = false;
      // Anything but true, a value of another type included, counts as false.
      out_.partial = value.get_bool().get(flag) == simdjson::SUCCESS && flag;
    }
  }
  if (!has_file) return refuse("file", "an object"), false;
  if (!has_pages) return refuse("pages", "a list"), false;
  return true;
}

// The key must hold some text, while the name may be empty but not absent. A repeated member
// overwrites the earlier one.
bool Reader::read_file(od::value value) {
  od::object file;
  if (value.get_object().get(file) != simdjson::SUCCESS) return refuse("file", "an object");
  bool has_key = false, has_name = false;
  for (auto field : file) {
    std::string_view key;
    if (auto error = field.unescaped_key().get(key); error) return broken(error);
    od::value member;
    if (auto error = field.value().get(member); error) return broken(error);
    if (key == "key") {
      // text also fails on broken JSON. The refusal noted then does no harm, as read_payload
      // reports a JSON error first.
      if (!text(member, out_.file_key) || out_.file_key.empty()) return refuse("file.key", "non-empty text");
      has_key = true;
    } else if (key == "name") {
      if (!text(member, out_.file_name)) return refuse("file.name", "text");
      has_name = true;
    } else if (key == "coverThumbDataUrl") {
      // A null cover is the same as none; any other value must be text.
      out_.has_cover = !is_null(member);
      if (out_.has_cover && !text(member, out_.cover)) return refuse("file.coverThumbDataUrl", "text");
    }
  }
  if (!has_key) return refuse("file.key", "non-empty text");
  if (!has_name) return refuse("file.name", "text");
  return true;
}

bool Reader::read_pages(od::value value) {
  od::array pages;
  if (value.get_array().get(pages) != simdjson::SUCCESS) return refuse("pages", "a list");
  size_t index = 0;
  for (auto item : pages) {
    od::value page;
    if (auto error = item.get(page); error) return broken(error);
    if (!read_page(page, index++)) return false;
  }
  return true;
}

// Frames are appended to the payload's shared list as they are met, and the page itself is added
// last, once its id and name are known to be there.
bool Reader::read_page(od::value value, size_t index) {
  std::string where = "pages[" + std::to_string(index) + "]";
  od::object object;
  if (value.get_object().get(object) != simdjson::SUCCESS) return refuse(where, "an object");
  PayloadPage page;
  bool has_id = false, has_name = false;
  // Frames are read where they stand and kept only if the page ends up with them.
  size_t frames_before = out_.frames.size();
  size_t tags_before = out_.tags.size();
  page.first_frame = static_cast<uint32_t>(frames_before);
  for (auto field : object) {
    std::string_view key;
    if (auto error = field.unescaped_key().get(key); error) return broken(error);
    od::value member;
    if (auto error = field.value().get(member); error) return broken(error);
    if (key == "id") {
      if (!text(member, page.id)) return refuse(where + ".id", "text");
      has_id = true;
    } else if (key == "name") {
      if (!text(member, page.name)) return refuse(where + ".name", "text");
      has_name = true;
    } else if (key == "sortOrder") {
      // Null leaves the default order, while any other value that is not a number is refused. A
      // frame's sortOrder is read more leniently.
      if (!is_null(member) && !number(member, page.sort_order)) return refuse(where + ".sortOrder", "a number");
    } else if (key == "frameCount") {
      // A count that is no number is ignored, not refused; only broken JSON stops the page.
      double count = NAN;
      if (number(member, count)) page.frame_count = count;
      if (json_error_) return false;
    } else if (key == "frames") {
      // A repeated "frames" key drops what the earlier list of this page added, tags included, so
      // the last one wins.
      out_.frames.resize(frames_before);
      out_.tags.resize(tags_before);
      od::array frames;
      if (member.get_array().get(frames) != simdjson::SUCCESS) continue;  // no list: no frames
      size_t frame_index = 0;
      for (auto item : frames) {
        od::value frame;
        if (auto error = item.get(frame); error) return broken(error);
        if (!read_frame(frame, where + ".frames[" + std::to_string(frame_index++) + "]")) return false;
      }
    }
  }
  if (!has_id) return refuse(where + ".id", "text");
  if (!has_name) return refuse(where + ".name", "text");
  // With three frames on the first page and two on the second, the second page has first_frame 3
  // and frame_total 2.
  page.frame_total = static_cast<uint32_t>(out_.frames.size() - frames_before);
  out_.pages.push_back(page);
  return true;
}

// Builds the frame locally and adds it only once id and name have been read. Its tags go straight
// to the shared list.
bool Reader::read_frame(od::value value, const std::string& where) {
  od::object object;
  if (value.get_object().get(object) != simdjson::SUCCESS) return refuse(where, "an object");
  PayloadFrame frame;
  bool has_id = false, has_name = false;
  // Takes null as not given and clears the view; any other value must be text. present lets the
  // caller tell a missing member from an empty text.
  auto optional_text = [&](od::value& member, std::string_view& out, bool* present, const char* name) {
    bool given = !is_null(member);
    if (json_error_) return false;
    if (present != nullptr) *present = given;
    if (!given) {
      out = {};
      return true;
    }
    if (!text(member, out)) return json_error_ ? false : refuse(where + "." + name, "text");
    return true;
  };
  for (auto field : object) {
    std::string_view key;
    if (auto error = field.unescaped_key().get(key); error) return broken(error);
    od::value member;
    if (auto error = field.value().get(member); error) return broken(error);
    bool ok = true;
    if (key == "id") {
      ok = text(member, frame.id) || refuse(where + ".id", "text");
      // Set only by a value that was read; a wrong one has already been refused with its own path.
      has_id = ok;
    } else if (key == "name") {
      ok = text(member, frame.name) || refuse(where + ".name", "text");
      has_name = ok;
    } else if (key == "type") {
      ok = optional_text(member, frame.type, nullptr, "type");
    } else if (key == "textContent") {
      ok = optional_text(member, frame.text, nullptr, "textContent");
    } else if (key == "thumbDataUrl") {
      ok = optional_text(member, frame.thumb, nullptr, "thumbDataUrl");
    } else if (key == "figmaUrl") {
      ok = optional_text(member, frame.figma_url, nullptr, "figmaUrl");
    } else if (key == "hash") {
      ok = optional_text(member, frame.hash, &frame.has_hash, "hash");
    } else if (key == "parentId") {
      ok = optional_text(member, frame.parent_id, &frame.has_parent_id, "parentId");
    } else if (key == "sectionName") {
      ok = optional_text(member, frame.section_name, &frame.has_section_name, "sectionName");
    } else if (key == "tags") {
      ok = read_tags(member, frame, where);
    } else {
      // Picks the number field for this key. Other keys give nullptr and their values are passed
      // over.
      double* target = key == "x"           ? &frame.x
                       : key == "y"         ? &frame.y
                       : key == "width"     ? &frame.width
                       : key == "height"    ? &frame.height
                       : key == "sortOrder" ? &frame.sort_order
                                            : nullptr;
      // Anything but a number counts as none, as the interface has always read these.
      if (target != nullptr) {
        // A width of 12 is kept as 12 and a width of "12" becomes NAN. number returns false for
        // broken JSON too, so json_error_ decides whether to go on.
        double number_value = NAN;
        *target = number(member, number_value) ? number_value : NAN;
        ok = !json_error_;
      }
    }
    if (!ok) return false;
  }
  if (!has_id) return refuse(where + ".id", "text");
  if (!has_name) return refuse(where + ".name", "text");
  out_.frames.push_back(frame);
  return true;
}

// Marks the frame's run in the shared tag list. A repeated "tags" key starts a new run at the
// list's end, so the frame refers only to the last list.
bool Reader::read_tags(od::value value, PayloadFrame& frame, const std::string& where) {
  frame.first_tag = static_cast<uint32_t>(out_.tags.size());
  frame.tag_count = 0;
  od::array tags;
  if (value.get_array().get(tags) != simdjson::SUCCESS) return !json_error_;  // no list: no tags
  for (auto item : tags) {
    od::value tag;
    if (auto error = item.get(tag); error) return broken(error);
    std::string_view tag_text;
    // One entry that is not text refuses the payload, whereas a value that is no list at all just
    // gives no tags.
    if (!text(tag, tag_text)) return json_error_ ? false : refuse(where + ".tags", "a list of texts");
    out_.tags.push_back(tag_text);
    ++frame.tag_count;
  }
  return true;
}

}  // namespace

// Parses the text from offset on. The buffer may be reallocated here to make room for simdjson's
// padding, so views taken into it before the call no longer hold.
Result<Payload> read_payload(std::string& buffer, size_t offset) {
  // The reader looks past the end of the text.
  if (buffer.capacity() < buffer.size() + kPayloadPadding) buffer.reserve(buffer.size() + kPayloadPadding);
  // An offset past the end leaves an empty text, which simdjson reports as an error.
  offset = std::min(offset, buffer.size());
  od::parser parser;
  od::document document;
  // The capacity is counted from offset as well, so that simdjson sees the padding that really
  // follows the text.
  auto error = parser.iterate(buffer.data() + offset, buffer.size() - offset, buffer.capacity() - offset).get(document);
  if (error) return fail(ErrorKind::kBadInput, std::string("Invalid JSON: ") + simdjson::error_message(error));
  Payload payload;
  Reader reader(payload);
  auto read = reader.read(document);
  if (reader.json_error_)
    return fail(ErrorKind::kBadInput, std::string("Invalid JSON: ") + simdjson::error_message(reader.json_error_));
  if (reader.refusal_ && reader.refusal_->where == "it") {
    // Only the first byte of a document that is no object was read: a full read tells JSON of
    // another kind from text that is no JSON at all.
    simdjson::dom::parser whole;
    // The parsed value is not used; only whether the whole text parses matters. A bare list goes
    // on to the refusal below, while broken text is reported as invalid JSON.
    simdjson::dom::element ignored;
    if (auto error = whole.parse(buffer.data() + offset, buffer.size() - offset).get(ignored); error) {
      return fail(ErrorKind::kBadInput, std::string("Invalid JSON: ") + simdjson::error_message(error));
    }
  }
  if (reader.refusal_)
    return fail(ErrorKind::kBadInput,
                "Invalid payload: " + reader.refusal_->where + " must be " + reader.refusal_->must_be);
  const char* trailing = nullptr;
  // Reached only when the root object was read to its end. The location then succeeds only if more
  // text follows the object; at the end of the text it is an error, which is the good case here.
  if (document.current_location().get(trailing) == simdjson::SUCCESS) {
    return fail(ErrorKind::kBadInput, "Invalid JSON: text follows the payload");
  }
  return payload;
}

}  // namespace tessary::library
