#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/result.h"
#include "platform/sqlite/sqlite.h"

namespace tessary::library {

// What the library keeps of a frame's meaning (frame_vectors): for one model, a vector of its
// kept picture and one of its name and text, each as 8-bit values with their scale, and what
// each was made from, so a frame whose picture or text changed is understood again.

// A vector as 8-bit values: value × scale is the vector's own.
struct StoredVector {
  std::vector<int8_t> values;
  float scale = 0;
};

// A frame to understand: its id, the text to read, and its kept picture (empty when it has none).
// Whether a name is one Figma gives a new layer ("Frame", "Frame 12", "Group 3").
bool is_default_name(std::string_view name);

struct FrameToUnderstand {
  int64_t rowid = 0;
  std::string frame_id;
  std::string text;     // empty when the frame has nothing to read
  std::string picture;  // "tessary://app/thumbnails/<name>"
  std::string text_source, picture_source;
};

struct FrameUnderstanding {
  std::string frame_id;
  std::string text_source;
  StoredVector text;
  std::string picture_source;  // empty: no picture vector
  StoredVector picture;        // no values: the picture could not be read
};

// A frame's vectors as read back, with where the frame stands.
struct StoredFrameVectors {
  std::string frame_id, file_id, page_id, workspace_id;
  StoredVector text, picture;  // picture.values empty when the frame has no picture vector
};

// Active frames after `after_rowid` whose vectors for `model` are missing or made from another
// picture or text, in row order.
[[nodiscard]] Result<std::vector<FrameToUnderstand>> frames_to_understand(sqlite::Database& db, std::string_view model,
                                                                          int64_t after_rowid, size_t limit);
// How many active frames are understood for `model`, and how many there are.
struct UnderstoodCount {
  size_t understood = 0;
  size_t frames = 0;
};
[[nodiscard]] Result<UnderstoodCount> understood_count(sqlite::Database& db, std::string_view model);
// Keeps the vectors, in place of any the frames had for the model; frames gone meanwhile are
// passed over.
[[nodiscard]] Status keep_understanding(sqlite::Database& db, std::string_view model,
                                        const std::vector<FrameUnderstanding>& understood);
// Every active frame's vectors for the model, or those of one frame.
[[nodiscard]] Status read_frame_vectors(sqlite::Database& db, std::string_view model,
                                        const std::function<void(StoredFrameVectors&&)>& visit,
                                        std::optional<std::string_view> frame_id = std::nullopt);
// Vectors of models other than `model` go.
[[nodiscard]] Status forget_other_models(sqlite::Database& db, std::string_view model);

// 8-bit values of a unit vector, scaled to the largest part.
[[nodiscard]] StoredVector quantize(const float* values, size_t count);

}  // namespace tessary::library
