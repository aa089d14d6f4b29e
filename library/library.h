#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/result.h"
#include "library/search_request.h"
#include "library/store/vectors.h"
#include "library/thumbnails/thumbnail_library.h"

namespace tessary::library {

class ThumbnailStore;

// The one owner of the library database and its search index. Writes run one at a time on a
// thread of their own, each in one transaction; the index follows every write as the write
// commits, so a search sees the library before or after a write, never half of it. Reads use a
// connection of their own and never wait for a write to finish, only for its commit. At start
// the index is built from the database on a thread of its own; until then a blank query is
// answered from the database and other searches wait for the index.
// Used by: command and bridge threads (every call blocks its caller until done).
class Library final : public ThumbnailLibrary {
 public:
  // What time it is, as the library writes it on every row (tests set their own).
  using Clock = std::function<std::string()>;

  // Opens (creating and updating it when needed) the database file.
  [[nodiscard]] static Result<std::unique_ptr<Library>> open(const std::filesystem::path& database_file,
                                                             Clock clock = {});
  ~Library() override;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Saves an indexed-file payload's JSON text (from `offset` of the buffer) into a workspace;
  // gives the file row id. A payload that is not one fails as bad input with "Invalid JSON: …"
  // or "Invalid payload: …" and changes nothing.
  [[nodiscard]] Result<std::string> save(std::string buffer, size_t offset, const std::string& workspace_id);
  [[nodiscard]] Status delete_page(const std::string& page_id);
  [[nodiscard]] Status delete_file(const std::string& file_id);
  [[nodiscard]] Status clear(const std::string& workspace_id);
  [[nodiscard]] Status record_search(const std::string& query, int64_t result_count);
  [[nodiscard]] Status record_sync_job(const std::string& status, int64_t progress);

  [[nodiscard]] Result<std::string> files_json(const std::string& workspace_id);
  [[nodiscard]] Result<std::string> pages_json(const std::string& workspace_id);
  // A window of a search's results as JSON: {"query","total","pages":[{name,count}],"shown",
  // "offset","rows":[…],"version"}. A newer search of another text makes an older one still
  // running fail with kSuperseded.
  [[nodiscard]] Result<std::string> search_json(const SearchRequest& request);
  static constexpr const char* kSuperseded = "A newer search took this one's place";

  // Search by meaning. The model in use (its id and revision) is named once it is known: the
  // library reads its vectors into memory, and vectors of any other model go.
  [[nodiscard]] Status use_meaning_model(const std::string& model);
  // Active frames after `after_rowid` still to understand for that model, in row order.
  [[nodiscard]] Result<std::vector<FrameToUnderstand>> frames_to_understand(int64_t after_rowid, size_t limit);
  [[nodiscard]] Status keep_understanding(std::vector<FrameUnderstanding> frames);
  [[nodiscard]] Result<UnderstoodCount> understood_count();
  // Frames related by meaning as JSON, best first: {"rows":[…, each with "similarity"], "total"}.
  // A text (with its vector) gives the frames nearest it that its exact search does not
  // already list; a picture's vector the frames whose pictures are nearest; a frame id the
  // frames most like that frame.
  struct RelatedRequest {
    std::string workspace_id;
    std::optional<std::string> file_id;
    std::optional<std::string> text;  // with `vector`
    std::vector<float> vector;        // of the text, or of a picture when no text is given
    std::optional<std::string> like_frame;
    size_t limit = 60;
    bool leave_out_exact = true;  // the exact results of `text`, listed above the related ones
  };
  [[nodiscard]] Result<std::string> related_json(const RelatedRequest& request);

  // A small value the app keeps for its next start, and keeping one.
  [[nodiscard]] Result<std::optional<std::string>> state(const std::string& key);
  [[nodiscard]] Status keep_state(const std::string& key, const std::string& value);

  // A save's part of the index is built from its payload while its rows are written when the
  // payload is at most this big, and read back after it otherwise, holding less at once.
  void index_from_payloads_up_to(size_t bytes);
  // How long writes must pause before the index gives back the room they made it grow into.
  void settle_after(std::chrono::milliseconds quiet);
  static constexpr size_t kPayloadBatchLimit = 32u << 20;
  static constexpr char kNotEnoughSpace[] = "Not enough disk space to save this file.";

  // From now on, data-URL thumbnails of saved payloads are kept in `store` and the library
  // points at them; removals delete the kept pictures no frame or cover shows any more. Web links
  // are kept (to fetch) only where `fetchable` allows.
  void keep_thumbnails_in(std::shared_ptr<const ThumbnailStore> store, WebThumbnailRule fetchable = {});
  [[nodiscard]] Result<std::vector<std::string>> remote_thumbnails(size_t limit) override;
  [[nodiscard]] Result<size_t> remote_thumbnail_count() override;
  [[nodiscard]] Status replace_thumbnail(const std::string& link, std::optional<std::string> picture) override;
  [[nodiscard]] Result<size_t> tidy_thumbnails() override;
  // The kept picture of each of a file's node ids whose stored hash is the one given, as JSON.
  [[nodiscard]] Result<std::string> kept_thumbnails(
      const std::string& file_id, const std::vector<std::pair<std::string, std::string>>& node_hashes);

  // Waits until the index is built (tests and benchmarks).
  void wait_until_ready();
  // The index's own memory: folded text, and everything else.
  std::pair<size_t, size_t> index_bytes();

 private:
  struct Engine;
  explicit Library(std::unique_ptr<Engine> engine);
  std::unique_ptr<Engine> engine_;
};

}  // namespace tessary::library
