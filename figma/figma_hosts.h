#pragma once

#include <string_view>

// Which web addresses are Figma's: the only ones the app fetches pictures from or opens.
namespace tessary::figma {

// A secure link to Figma's web app: https://figma.com/… or https://<name>.figma.com/….
[[nodiscard]] bool is_figma_web_link(std::string_view link);

// A rendered picture on Figma's image hosts (its own hosts and the image bucket its images
// endpoint answers with), or under the Figma API base in use (the test service).
[[nodiscard]] bool is_figma_image_link(std::string_view link);

}  // namespace tessary::figma
