#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/result.h"

// The eight Figma data commands of the token route. Each is one blocking GET on the Figma REST
// API (base address from settings), called from a worker thread. Success carries the answer's
// JSON text, already checked to be one JSON value; failure carries the exact failure text.
namespace tessary::figma {

Result<std::string> get_me(const std::string& access_token);
Result<std::string> get_file(const std::string& access_token, const std::string& file_key);
Result<std::string> get_file_shallow(const std::string& access_token, const std::string& file_key,
                                     std::optional<uint32_t> depth);
Result<std::string> get_file_nodes(const std::string& access_token, const std::string& file_key,
                                   const std::vector<std::string>& node_ids, std::optional<uint32_t> depth);
// A file's metadata (name, last change, version): Figma's lighter read for noticing changes.
Result<std::string> get_file_meta(const std::string& access_token, const std::string& file_key);
Result<std::string> get_images(const std::string& access_token, const std::string& file_key,
                               const std::vector<std::string>& node_ids, std::optional<double> scale);
Result<std::string> get_team_projects(const std::string& access_token, const std::string& team_id);
Result<std::string> get_project_files(const std::string& access_token, const std::string& project_id);

}  // namespace tessary::figma
