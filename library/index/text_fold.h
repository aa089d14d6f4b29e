#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessary::library {

// Text as search compares it: lower-cased the way JavaScript's toLowerCase does (Unicode's full
// mappings, a final sigma by its context), then trimmed of what JavaScript counts as white
// space. Ill-formed UTF-8 counts as U+FFFD. The interface's search folds the same way, so both
// find the same frames.
[[nodiscard]] std::string fold_text(std::string_view text);
// Appends `text` folded to `out`; answers how many bytes it added.
size_t fold_text_into(std::string& out, std::string_view text);

// The byte length of the JavaScript white-space character starting at `at`, or 0.
[[nodiscard]] size_t space_length_at(std::string_view text, size_t at);

// Folded text split at runs of white space; nothing for empty text.
[[nodiscard]] std::vector<std::string_view> split_terms(std::string_view folded);

}  // namespace tessary::library
