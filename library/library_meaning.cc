// The library's side of search by meaning: what is left to understand, the vectors kept, and
// the frames related to a text, a picture or a frame.
#include "foundation/json_text.h"
#include "library/engine.h"
#include "library/store/listings.h"

namespace tessary::library {

// Returns at once when this model's index is already loaded. Otherwise the writer drops the other
// models' rows, the vectors kept for this model are read into a fresh index, and that index is
// swapped in. vectors_mutex is free while the rows are read, so searches go on with the former
// index until the swap.
Status Library::use_meaning_model(const std::string& model) {
  {
    std::lock_guard lock(engine_->vectors_mutex);
    if (engine_->meaning_model == model && engine_->vectors) return ok_status();
  }
  if (auto forgot = engine_->writer.run<Unit>(
          [&model](sqlite::Database& db) -> Result<Unit> { return forget_other_models(db, model); });
      !forgot) {
    return forgot;
  }
  auto vectors = std::make_unique<VectorIndex>();
  {
    // read_mutex guards read_db and is let go before vectors_mutex is taken; no method of this
    // file holds the two at once.
    std::lock_guard read_lock(engine_->read_mutex);
    auto read = read_frame_vectors(engine_->read_db, model, [&](StoredFrameVectors&& frame) { vectors->put(frame); });
    if (!read) return read;
  }
  vectors->shrink();
  std::lock_guard lock(engine_->vectors_mutex);
  // Name and index change under one lock, so keep_understanding can trust the name to tell whose
  // vectors the index holds.
  engine_->meaning_model = model;
  engine_->vectors = std::move(vectors);
  return ok_status();
}

Result<std::vector<FrameToUnderstand>> Library::frames_to_understand(int64_t after_rowid, size_t limit) {
  std::string model;
  {
    // The name is copied so that vectors_mutex is not held during the database read.
    std::lock_guard lock(engine_->vectors_mutex);
    model = engine_->meaning_model;
  }
  if (model.empty()) return fail("No meaning model is in use");
  std::lock_guard read_lock(engine_->read_mutex);
  return library::frames_to_understand(engine_->read_db, model, after_rowid, limit);
}

Result<UnderstoodCount> Library::understood_count() {
  std::string model;
  {
    std::lock_guard lock(engine_->vectors_mutex);
    model = engine_->meaning_model;
  }
  // With no model in use this answers an empty count, where frames_to_understand fails.
  if (model.empty()) return UnderstoodCount{};
  std::lock_guard read_lock(engine_->read_mutex);
  return library::understood_count(engine_->read_db, model);
}

// Stores the frames' vectors in one transaction on the writer, then brings the index in memory up
// to date. The job borrows model and frames from this call, so both must live until run returns.
Status Library::keep_understanding(std::vector<FrameUnderstanding> frames) {
  std::string model;
  {
    std::lock_guard lock(engine_->vectors_mutex);
    model = engine_->meaning_model;
  }
  if (model.empty()) return fail("No meaning model is in use");
  Engine& engine = *engine_;
  return engine.writer.run<Unit>([&engine, &model, &frames](sqlite::Database& db) -> Result<Unit> {
    auto transaction = sqlite::Transaction::begin(db);
    if (!transaction) return transaction.failure();
    if (auto kept = library::keep_understanding(db, model, frames); !kept) return kept.failure();
    if (auto committed = transaction.value().commit(); !committed) return committed.failure();
    // The index takes what the database now holds of them (frames gone meanwhile are not there).
    std::lock_guard lock(engine.vectors_mutex);
    // The model may have changed since its name was copied. Vectors of two models must not mix in
    // one index, so the rows then stay in the database only.
    if (!engine.vectors || engine.meaning_model != model) return Unit{};
    for (const auto& frame : frames) {
      auto read = read_frame_vectors(
          db, model, [&](StoredFrameVectors&& stored) { engine.vectors->put(stored); }, frame.frame_id);
      if (!read) return read.failure();
    }
    return Unit{};
  });
}

Result<std::string> Library::related_json(const RelatedRequest& request) {
  VectorScope scope{request.workspace_id, request.file_id, nullptr};
  std::vector<uint64_t> listed;
  // The exact search's frames are left out of the answer. The scope keeps a pointer to this list,
  // which must therefore outlive the vector search below.
  if (request.text && request.leave_out_exact) {
    SearchRequest exact;
    exact.workspace_id = request.workspace_id;
    exact.file_id = request.file_id;
    exact.query = *request.text;
    if (auto found = engine_->exact_frame_ids(exact, listed); !found) return found.failure();
    scope.leave_out = &listed;
  }
  std::vector<std::pair<std::string, VectorHit>> hits;
  {
    std::lock_guard lock(engine_->vectors_mutex);
    const VectorIndex* vectors = engine_->vectors.get();
    if (vectors == nullptr) return fail("Search by meaning is not ready");
    // The index gets only a pointer, no length, so a vector of any other size must not reach it. A
    // search by frame needs none and is tried first.
    const bool vector_fits = request.vector.size() == 768;
    std::vector<VectorHit> found;
    if (request.like_frame) {
      found = vectors->like_frame(*request.like_frame, scope, request.limit);
    } else if (!vector_fits) {
      return fail(ErrorKind::kBadInput, "A search by meaning needs the query's vector");
    } else if (request.text) {
      found = vectors->related_to_text(request.vector.data(), scope, request.limit);
    } else {
      found = vectors->related_to_picture(request.vector.data(), scope, request.limit);
    }
    // Slots mean something only in this index, which use_meaning_model may replace once the lock
    // is gone, so they become frame ids here.
    for (const VectorHit& hit : found) hits.emplace_back(vectors->frame_id(hit.slot), hit);
  }
  std::lock_guard read_lock(engine_->read_mutex);
  auto records = FrameRecords::prepare(engine_->read_db, FrameRecords::FrameKey::kId);
  if (!records) return records.failure();
  std::string out = "{\"rows\":[";
  bool first = true;
  size_t shown = 0;
  std::string extra;
  for (const auto& [id, hit] : hits) {
    extra = "\"similarity\":";
    append_json_number(extra, hit.score);
    // Marked before the comma, so a dropped row takes its comma along. With two hits and the first
    // gone, out shrinks back to the open list, first stays true, the second row gets no comma and
    // total is 1.
    const size_t before = out.size();
    if (!first) out.push_back(',');
    auto appended = records.value().append(std::string_view(id), extra, out);
    if (!appended) return appended.failure();
    if (!appended.value()) {
      out.resize(before);  // gone from the library, or no longer active
      continue;
    }
    first = false;
    ++shown;
  }
  out += "],\"total\":" + std::to_string(shown) + "}";
  return out;
}

}  // namespace tessary::library
