/*
 * Finds the frames whose vectors are missing or out of date, stores new vectors as 8-bit blobs and
 * reads them back. A round starts with frames_to_understand, which hands out each frame's text and
 * picture with the source keys they came from; keep_understanding stores those keys beside the
 * vectors, and the next query compares them with the frame as it is then. Rows are held per frame
 * and model, and the reads consider active frames only, a NULL status counting as active.
 */
#include "library/store/vectors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessary::library {
namespace {

// What a frame's text vector is made from, and what its picture vector is: the text key
// changes with the frame's content hash and name, the picture key with its kept picture.
constexpr char kTextKey[] = "(COALESCE(f.node_hash, '') || '|' || f.name)";
// A thumbnail at another kind of address, or none at all, does not match and so counts as no
// picture.
constexpr char kKeptPicture[] = "f.thumb_path LIKE 'tessary://app/thumbnails/%'";

std::string_view blob_of(const sqlite::Statement& row, int column) { return row.column_blob(column); }

// Takes one value per byte, so the blob's length is the vector's length; this must mirror how
// keep_understanding writes the values.
StoredVector vector_of(std::string_view bytes, double scale) {
  StoredVector vector;
  vector.values.resize(bytes.size());
  std::memcpy(vector.values.data(), bytes.data(), bytes.size());
  vector.scale = static_cast<float>(scale);
  return vector;
}

}  // namespace

// Divides by a scale that puts the largest magnitude at 127: 0.6 and -0.2 give a scale of about
// 0.00472 and the values 127 and -42. A vector of zeros gets scale 1, which avoids dividing by
// zero, and the clamp keeps each rounded value within -127 to 127.
StoredVector quantize(const float* values, size_t count) {
  StoredVector out;
  float largest = 0;
  for (size_t i = 0; i < count; ++i) largest = std::max(largest, std::abs(values[i]));
  out.scale = largest > 0 ? largest / 127.0f : 1.0f;
  out.values.resize(count);
  for (size_t i = 0; i < count; ++i) {
    out.values[i] = static_cast<int8_t>(std::clamp(std::lround(values[i] / out.scale), -127L, 127L));
  }
  return out;
}

// Skips the spaces after a known kind and asks that only digits, or nothing, remain: "Frame 12"
// and "Frame" pass, "Frame 12 copy" and "Frames" do not. No kind is the start of another, so the
// first match settles the answer. Case counts.
bool is_default_name(std::string_view name) {
  for (std::string_view kind : {"Frame", "Group", "Rectangle", "Component", "Instance", "Section", "Screen"}) {
    if (name.substr(0, kind.size()) != kind) continue;
    std::string_view rest = name.substr(kind.size());
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    return std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  return false;
}

Result<std::vector<FrameToUnderstand>> frames_to_understand(sqlite::Database& db, std::string_view model,
                                                            int64_t after_rowid, size_t limit) {
  // IS NOT treats NULL as a value, so a frame stored without a picture is chosen once it has a
  // kept one; with <> the comparison would be NULL and the frame missed. To page through, pass the
  // last rowid received as after_rowid.
  auto statement = db.prepare(std::string("SELECT f.rowid, f.id, f.name, COALESCE(f.search_text, ''), CASE WHEN ") +
                              kKeptPicture + " THEN f.thumb_path ELSE '' END, " + kTextKey +
                              " FROM figma_frames f LEFT JOIN frame_vectors v ON v.frame_id = f.id AND v.model = ?1 "
                              "WHERE f.rowid > ?2 AND COALESCE(f.status, 'active') = 'active' AND (v.frame_id IS NULL "
                              "OR v.text_source IS NOT " +
                              kTextKey + " OR (" + kKeptPicture +
                              " AND v.picture_source IS NOT f.thumb_path)) ORDER BY f.rowid LIMIT ?3");
  if (!statement) return statement.failure();
  statement.value().bind_text(1, model);
  statement.value().bind_int(2, after_rowid);
  statement.value().bind_int(3, static_cast<int64_t>(limit));
  std::vector<FrameToUnderstand> frames;
  while (true) {
    auto row = statement.value().step();
    if (!row) return row.failure();
    if (!row.value()) break;
    FrameToUnderstand frame;
    frame.rowid = statement.value().column_int(0);
    frame.frame_id = std::string(statement.value().column_text(1));
    // The model reads the start of a text: the name and the first of the frame's words. A name
    // Figma gave ("Frame 12") with no words says nothing of the frame: it has no text to read.
    const std::string_view name = statement.value().column_text(2);
    const std::string_view words = statement.value().column_text(3);
    // "Frame 12" with no words leaves the text empty, while with the words "Pay now" it gives
    // "Frame 12", a line break and "Pay now".
    if (!words.empty() || !is_default_name(name)) frame.text = std::string(name);
    if (!words.empty()) frame.text += "\n" + std::string(words.substr(0, 1000));
    frame.picture = std::string(statement.value().column_text(4));
    // The key as it stood at this read travels with the frame. If the frame is renamed before its
    // vectors are kept, the stored key no longer matches and the frame is chosen again.
    frame.text_source = std::string(statement.value().column_text(5));
    frame.picture_source = frame.picture;
    frames.push_back(std::move(frame));
  }
  return frames;
}

// The left join gives one row per active frame, since frame_vectors holds at most one for a frame
// and model, and COUNT(v.frame_id) passes over the NULLs of frames without vectors. Vectors that
// are out of date still count as understood.
Result<UnderstoodCount> understood_count(sqlite::Database& db, std::string_view model) {
  auto statement = db.prepare(
      "SELECT COUNT(*), COUNT(v.frame_id) FROM figma_frames f LEFT JOIN frame_vectors v ON v.frame_id = f.id AND "
      "v.model = ?1 WHERE COALESCE(f.status, 'active') = 'active'");
  if (!statement) return statement.failure();
  statement.value().bind_text(1, model);
  auto row = statement.value().step();
  if (!row) return row.failure();
  return UnderstoodCount{static_cast<size_t>(statement.value().column_int(1)),
                         static_cast<size_t>(statement.value().column_int(0))};
}

Status keep_understanding(sqlite::Database& db, std::string_view model,
                          const std::vector<FrameUnderstanding>& understood) {
  // The EXISTS test matters because the trigger that removes a frame's vectors runs when the frame
  // is deleted; a row inserted after that would stay behind with no frame.
  auto statement = db.prepare(
      "INSERT OR REPLACE INTO frame_vectors (frame_id, model, text_source, text_scale, text_vector, picture_source, "
      "picture_scale, picture_vector) SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8 WHERE EXISTS "
      "(SELECT 1 FROM figma_frames WHERE id = ?1)");
  if (!statement) return statement.failure();
  for (const auto& frame : understood) {
    statement.value().bind_text(1, frame.frame_id);
    statement.value().bind_text(2, model);
    statement.value().bind_text(3, frame.text_source);
    statement.value().bind_double(4, frame.text.scale);
    statement.value().bind_blob(
        5, std::string_view(reinterpret_cast<const char*>(frame.text.values.data()), frame.text.values.size()));
    // Each branch binds all three picture columns, because SQLite keeps earlier bindings across a
    // reset and a frame could otherwise take the picture of the one before it.
    if (frame.picture_source.empty()) {
      statement.value().bind_null(6);
      statement.value().bind_null(7);
      statement.value().bind_null(8);
    } else if (frame.picture.values.empty()) {
      // A picture that could not be read is noted as read, so it is not tried again and again.
      statement.value().bind_text(6, frame.picture_source);
      statement.value().bind_null(7);
      statement.value().bind_null(8);
    } else {
      statement.value().bind_text(6, frame.picture_source);
      statement.value().bind_double(7, frame.picture.scale);
      statement.value().bind_blob(
          8, std::string_view(reinterpret_cast<const char*>(frame.picture.values.data()), frame.picture.values.size()));
    }
    if (auto done = statement.value().run(); !done) return done;
    statement.value().reset();
  }
  return ok_status();
}

// Hands over frames one by one while the query is still running, so after a failure visit may
// already have received some. The inner joins leave out a frame whose file has no row.
Status read_frame_vectors(sqlite::Database& db, std::string_view model,
                          const std::function<void(StoredFrameVectors&&)>& visit,
                          std::optional<std::string_view> frame_id) {
  auto statement = db.prepare(
      std::string("SELECT v.frame_id, f.file_id, f.page_id, fi.workspace_id, v.text_scale, v.text_vector, "
                  "v.picture_scale, v.picture_vector FROM frame_vectors v JOIN figma_frames f ON f.id = v.frame_id "
                  "JOIN figma_files fi ON fi.id = f.file_id WHERE v.model = ?1 AND "
                  "COALESCE(f.status, 'active') = 'active'") +
      (frame_id ? " AND v.frame_id = ?2" : ""));
  if (!statement) return statement.failure();
  statement.value().bind_text(1, model);
  if (frame_id) statement.value().bind_text(2, *frame_id);
  while (true) {
    auto row = statement.value().step();
    if (!row) return row.failure();
    if (!row.value()) break;
    auto& r = statement.value();
    StoredFrameVectors frame;
    frame.frame_id = std::string(r.column_text(0));
    frame.file_id = std::string(r.column_text(1));
    frame.page_id = std::string(r.column_text(2));
    frame.workspace_id = std::string(r.column_text(3));
    frame.text = vector_of(blob_of(r, 5), r.column_double(4));
    // A NULL blob leaves picture without values, both for a frame with no picture and for one
    // whose picture could not be read.
    if (r.column_type(7) != sqlite::ColumnType::kNull) frame.picture = vector_of(blob_of(r, 7), r.column_double(6));
    visit(std::move(frame));
  }
  return ok_status();
}

// The reads above each name their model, so the rows removed here are ones they would not return
// for this model.
Status forget_other_models(sqlite::Database& db, std::string_view model) {
  return db.run("DELETE FROM frame_vectors WHERE model IS NOT ?1", {model});
}

}  // namespace tessary::library
