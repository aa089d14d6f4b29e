#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessary::figma {

// application/x-www-form-urlencoded serialisation of one value: letters, digits and "*-._"
// stay, a blank becomes "+", every other byte is written as %XX (upper-case hex).
[[nodiscard]] std::string form_urlencode(std::string_view value);

// "a=1&b=2" from name/value pairs, both sides form-encoded, in the given order.
[[nodiscard]] std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& fields);

// One path segment of a Figma URL built from a caller's text (file key, team id, project id).
// Ordinary ids pass unchanged; characters that would end the segment or the path ("/", "?",
// "#"), "%", and what a URL cannot carry are percent-encoded, and a segment made only of dots
// is encoded too, so that no argument can point a request at another resource.
[[nodiscard]] std::string encode_path_segment(std::string_view segment);

// A query value written into the URL text: ":" and "," stay readable (Figma's node id lists
// "1:2,3:4"), while characters that would start another parameter or end the query ("&", "=",
// "+", "#", "%") and what a URL cannot carry are percent-encoded.
[[nodiscard]] std::string encode_query_text(std::string_view value);

}  // namespace tessary::figma
