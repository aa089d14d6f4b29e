/*
 * Asks a model hub over HTTP which commit a model's main branch is at and which files that commit
 * has, then fetches chosen files and checks them by hash. A caller takes the revision from
 * hub_revision and passes it to download_model, which lists the files itself through hub_files.
 * Both kinds of request are set up by hub_request, but metadata is collected in memory under a
 * total time limit, while files stream through write_to_file to disk under a stall limit. The
 * Transfer struct carries the state between download_model and that callback.
 */
#include "meaning/hub_download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "foundation/environment.h"
#include "foundation/storage.h"

namespace tessary::meaning {
namespace {

struct CurlEasy {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct CurlList {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Keeps out '/', '%', '?' and '#', as well as the two dot names, so the text stays one segment
// both in a URL and in a path on disk.
bool plain_name(const std::string& text) {
  if (text.empty() || text == "." || text == "..") return false;
  for (char c : text) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// "org/name", each part plain, so nothing of it can change where a request goes.
bool is_model_id(const std::string& id) {
  // Splits at the first slash; a second one ends up in the name part, where plain_name refuses it.
  // So "org/name" passes, while "name" and "a/b/c" do not.
  auto slash = id.find('/');
  return slash != std::string::npos && plain_name(id.substr(0, slash)) && plain_name(id.substr(slash + 1));
}

// A full commit id in lower-case hex. A branch name such as "main" is refused, so a listing and
// the downloads that follow it stay on one fixed commit.
bool is_revision(const std::string& revision) {
  if (revision.size() != 40) return false;
  for (char c : revision) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

long seconds_from(const char* name, long otherwise) {
  const std::string text = env_or(name, "");
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  // The text must be a positive whole number to its last character, and is held to one day: "30"
  // gives 30, "90000" gives 86400, while "10s", "0" and "-5" give `otherwise`.
  return !text.empty() && end != nullptr && *end == '\0' && value > 0 ? std::min(value, 86400L) : otherwise;
}

// A request to the hub: the token goes only with requests to its own endpoint (libcurl drops a
// custom Authorization header when a redirect leads to another host).
std::unique_ptr<CURL, CurlEasy> hub_request(const HubSettings& hub, const std::string& url,
                                            std::unique_ptr<curl_slist, CurlList>& headers) {
  std::unique_ptr<CURL, CurlEasy> curl(curl_easy_init());
  if (!curl) return curl;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https,http");
  // Keeps libcurl from using signals for its timeouts, which would touch the whole process when
  // the request runs on one of several threads.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  // Limits just the connecting. A limit on the whole request is left to the caller, since a large
  // file may rightly take long.
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, hub.metadata_seconds);
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "Tessary (model download)");
  curl_slist* list = nullptr;
  if (!hub.token.empty()) list = curl_slist_append(list, ("Authorization: Bearer " + hub.token).c_str());
  // libcurl keeps a pointer to this list and does not copy it, so the caller must hold `headers`
  // until the request is over. The callers declare it before the handle, so the handle is
  // destroyed first.
  headers.reset(list);
  if (list != nullptr) curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, list);
  return curl;
}

Error answer_failure(long status, const std::string& what) {
  // A hub may answer 401 or 403 for a model that is missing as well as for one that is closed to
  // this token, so the three are reported alike.
  if (status == 401 || status == 403 || status == 404) {
    return fail(ErrorKind::kNotFound,
                "The model hub does not serve " + what + " (HTTP " + std::to_string(status) + ")");
  }
  if (status == 429) return fail(ErrorKind::kRateLimited, "The model hub asks to wait before " + what);
  return fail(ErrorKind::kUnreachable, "The model hub answered HTTP " + std::to_string(status) + " for " + what);
}

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* text = static_cast<std::string*>(user);
  // Taking fewer bytes than were offered makes libcurl stop with a write error. An answer above 16
  // MiB therefore comes out of get_json_text as kUnreachable.
  if (text->size() + size * count > (16u << 20)) return 0;
  text->append(data, size * count);
  return size * count;
}

Result<std::string> get_json_text(const HubSettings& hub, const std::string& url, const std::string& what) {
  if (hub.offline) return fail(ErrorKind::kUnreachable, "The model hub is off (HF_HUB_OFFLINE)");
  std::unique_ptr<curl_slist, CurlList> headers;
  auto curl = hub_request(hub, url, headers);
  if (!curl) return fail("Could not start a request to the model hub");
  std::string body;
  // Covers the whole request, from connecting to the last byte.
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, hub.metadata_seconds);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) {
    return fail(ErrorKind::kUnreachable,
                "Could not reach the model hub at " + hub.endpoint + ": " + curl_easy_strerror(code));
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // libcurl reports CURLE_OK for an HTTP error page too, so the status has to be looked at
  // separately.
  if (status != 200) return answer_failure(status, what);
  return body;
}

// Streams the file through the digest 1 MiB at a time, so a model of many megabytes is not held in
// memory, and returns lower-case hex, the form the hub's hashes are compared in. `prefix` may feed
// the digest first and is given the file's size for that.
template <typename Update>
Result<std::string> hash_file(const std::filesystem::path& file, const EVP_MD* kind, Update prefix) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(ErrorKind::kNotFound, "Could not read " + file.string());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(context.get(), kind, nullptr);
  struct stat info {};
  ::fstat(fd, &info);
  // Must come before the first file byte: a digest depends on the order of what it is fed.
  prefix(context.get(), static_cast<uint64_t>(info.st_size));
  std::vector<unsigned char> buffer(1 << 20);
  while (true) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return fail("Could not read " + file.string() + ": " + std::strerror(errno));
    }
    if (n == 0) break;
    EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0xA7 becomes "a7".
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

// What write_to_file needs for one file, handed to it through CURLOPT_WRITEDATA. It owns nothing:
// download_model opens and closes the descriptor and keeps the progress, the callback and the
// handle alive during the transfer.
struct Transfer {
  int fd = -1;
  uint64_t done_before = 0;  // bytes of the other files
  uint64_t written = 0;      // bytes of this file on disk
  // Shared by all the files of one download, so it keeps counting from one file to the next.
  DownloadProgress* progress = nullptr;
  const std::function<void(DownloadProgress)>* report = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  // Tells a failed write from the other reasons the callback has to return 0, which look the same
  // to libcurl.
  bool failed_write = false;
  bool started = false;  // the first bytes of the answer came
  long status = 0;
  CURL* curl = nullptr;
};

// Called by libcurl for each chunk of the body. Returning 0 for a chunk that has bytes ends the
// transfer with a write error, and download_model then finds the cause in `cancel` and
// failed_write.
size_t write_to_file(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->cancel != nullptr && transfer->cancel->load()) return 0;
  if (!transfer->started) {
    transfer->started = true;
    // The headers have arrived by the first chunk of the body, so the status is known here and
    // need not be asked for again.
    curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &transfer->status);
    // A server that ignored the range sends the whole file: it is written from the start.
    if (transfer->status == 200 && transfer->written > 0) {
      if (::ftruncate(transfer->fd, 0) != 0 || ::lseek(transfer->fd, 0, SEEK_SET) != 0) return 0;
      transfer->written = 0;
    }
  }
  // Claiming the bytes as taken lets the transfer end normally, so that download_model can report
  // the status. Stored, they would spoil the partial file for the next try.
  if (transfer->status != 200 && transfer->status != 206) return size * count;  // an error page, not kept
  if (!write_fully(transfer->fd, std::string_view(data, size * count))) {
    transfer->failed_write = true;
    return 0;
  }
  transfer->written += size * count;
  // Set from the two counts, not added up. With 1000 bytes in earlier files, 300 kept from an
  // earlier try and a chunk of 50, it becomes 1350.
  transfer->progress->done = transfer->done_before + transfer->written;
  if (*transfer->report) (*transfer->report)(*transfer->progress);
  return size * count;
}

}  // namespace

HubSettings HubSettings::from_environment() {
  HubSettings hub;
  // Paths are appended with a leading slash, so one left at the end would be doubled.
  hub.endpoint = without_trailing_slash(env_or("HF_ENDPOINT", "https://huggingface.co"));
  hub.token = env_or("HF_TOKEN", "");
  const std::string offline = env_or("HF_HUB_OFFLINE", "");
  hub.offline = offline == "1" || offline == "true" || offline == "TRUE" || offline == "yes";
  hub.metadata_seconds = seconds_from("HF_HUB_ETAG_TIMEOUT", 10);
  hub.stall_seconds = seconds_from("HF_HUB_DOWNLOAD_TIMEOUT", 10);
  return hub;
}

Result<std::string> hub_revision(const HubSettings& hub, const std::string& model_id) {
  if (!is_model_id(model_id)) return fail(ErrorKind::kBadInput, "Not a model name on the hub: " + model_id);
  auto text = get_json_text(hub, hub.endpoint + "/api/models/" + model_id + "/revision/main", model_id);
  if (!text) return text.failure();
  // With exceptions turned off, text that is not JSON gives a discarded value. That is no object,
  // so it is caught by the check below.
  auto answer = nlohmann::json::parse(text.value(), nullptr, false);
  // The revision is put into later URLs, so its form is checked here and not taken on the hub's
  // word.
  if (!answer.is_object() || !answer.contains("sha") || !answer["sha"].is_string() ||
      !is_revision(answer["sha"].get<std::string>())) {
    return fail(ErrorKind::kDamaged, "The model hub gave no revision for " + model_id);
  }
  return answer["sha"].get<std::string>();
}

Result<std::vector<HubFile>> hub_files(const HubSettings& hub, const std::string& model_id,
                                       const std::string& revision) {
  if (!is_model_id(model_id) || !is_revision(revision))
    return fail(ErrorKind::kBadInput, "Not a model revision: " + revision);
  auto text = get_json_text(hub, hub.endpoint + "/api/models/" + model_id + "/tree/" + revision, model_id + "'s files");
  if (!text) return text.failure();
  auto answer = nlohmann::json::parse(text.value(), nullptr, false);
  if (!answer.is_array()) return fail(ErrorKind::kDamaged, "The model hub's list of files is not a list");
  std::vector<HubFile> files;
  for (const auto& entry : answer) {
    // Entries that are not files, such as folders, are skipped and do not fail the listing.
    if (!entry.is_object() || entry.value("type", "") != "file" || !entry.contains("path") ||
        !entry["path"].is_string()) {
      continue;
    }
    HubFile file;
    file.path = entry["path"].get<std::string>();
    if (entry.contains("size") && entry["size"].is_number_unsigned()) file.size = entry["size"].get<uint64_t>();
    if (entry.contains("oid") && entry["oid"].is_string()) file.git_blob = entry["oid"].get<std::string>();
    if (entry.contains("lfs") && entry["lfs"].is_object()) {
      const auto& lfs = entry["lfs"];
      // For a large file the outer oid names the small LFS pointer kept in git, not the contents.
      // The sha256 is therefore kept beside it, and download_model prefers it.
      if (lfs.contains("oid") && lfs["oid"].is_string()) file.sha256 = lfs["oid"].get<std::string>();
      if (lfs.contains("size") && lfs["size"].is_number_unsigned()) file.size = lfs["size"].get<uint64_t>();
    }
    files.push_back(std::move(file));
  }
  return files;
}

Result<std::string> file_sha256(const std::filesystem::path& file) {
  return hash_file(file, EVP_sha256(), [](EVP_MD_CTX*, uint64_t) {});
}

Result<std::string> file_git_blob(const std::filesystem::path& file) {
  return hash_file(file, EVP_sha1(), [](EVP_MD_CTX* context, uint64_t size) {
    // Git hashes "blob ", the size in decimal and a zero byte before the contents. A 12-byte file
    // is led by "blob 12" and the zero, 8 bytes in all. The zero is added as a string of length
    // one, because a literal would end at it.
    const std::string header = "blob " + std::to_string(size) + std::string(1, '\0');
    EVP_DigestUpdate(context, header.data(), header.size());
  });
}

// Works through the files in the order of `names` and stops at the first failure. Files finished
// by then stay in `dir`, and a later call finds them by their hash and passes over them.
Status download_model(const HubSettings& hub, const std::string& model_id, const std::string& revision,
                      const std::vector<std::string>& names, const std::filesystem::path& dir,
                      const std::function<void(DownloadProgress)>& progress, const std::atomic<bool>* cancel) {
  auto listed = hub_files(hub, model_id, revision);
  if (!listed) return listed.failure();
  std::vector<HubFile> wanted;
  for (const auto& name : names) {
    auto found =
        std::find_if(listed.value().begin(), listed.value().end(), [&](const HubFile& f) { return f.path == name; });
    // The name becomes part of a path and of a URL, so files in subfolders are refused even when
    // listed. The check runs for all names before the folder is made or a byte is fetched.
    if (found == listed.value().end() || !plain_name(name)) {
      return fail(ErrorKind::kNotFound, "The model " + model_id + " has no file " + name);
    }
    wanted.push_back(*found);
  }
  std::error_code made;
  std::filesystem::create_directories(dir, made);
  if (made) return fail("Could not make " + dir.string() + ": " + made.message());
  DownloadProgress seen;
  for (const auto& file : wanted) seen.total += file.size;
  // A failure means the file could not be read, false that its bytes differ. A listing without
  // either hash never matches, so such a file is not accepted.
  auto sound = [](const HubFile& file, const std::filesystem::path& path) -> Result<bool> {
    auto hash = file.sha256.empty() ? file_git_blob(path) : file_sha256(path);
    if (!hash) return hash.failure();
    return hash.value() == (file.sha256.empty() ? file.git_blob : file.sha256);
  };
  for (const auto& file : wanted) {
    const auto target = dir / file.path;
    std::error_code ignored;
    if (std::filesystem::is_regular_file(target, ignored)) {
      // A target that is unreadable or differs is no error here: it is fetched anew and replaced
      // by the rename at the end.
      if (auto kept = sound(file, target); kept && kept.value()) {
        seen.done += file.size;
        if (progress) progress(seen);
        continue;
      }
    }
    const auto partial = dir / (file.path + ".incomplete");
    // Opened without O_TRUNC, because what an earlier try left is the start of this one.
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return fail("Could not write " + partial.string() + ": " + std::strerror(errno));
    struct stat info {};
    ::fstat(fd, &info);
    uint64_t have = static_cast<uint64_t>(info.st_size);
    // More bytes than the hub lists cannot be the beginning of this file, so it starts over from
    // nothing.
    if (have > file.size) {
      (void)::ftruncate(fd, 0);
      have = 0;
    }
    ::lseek(fd, static_cast<off_t>(have), SEEK_SET);
    Transfer transfer;
    transfer.fd = fd;
    transfer.done_before = seen.done;
    transfer.written = have;
    transfer.progress = &seen;
    transfer.report = &progress;
    transfer.cancel = cancel;
    Status fetched = ok_status();
    // With 400 of 1000 bytes on disk the rest is asked for; with all 1000 the request is skipped
    // and the hash decides. A listed size of 0, which is also what a listing without a size gives,
    // is always requested.
    if (have < file.size || file.size == 0) {
      if (hub.offline) {
        ::close(fd);
        return fail(ErrorKind::kUnreachable, "The model hub is off (HF_HUB_OFFLINE)");
      }
      std::unique_ptr<curl_slist, CurlList> headers;
      auto curl = hub_request(hub, hub.endpoint + "/" + model_id + "/resolve/" + revision + "/" + file.path, headers);
      transfer.curl = curl.get();
      curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write_to_file);
      curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &transfer);
      // Gives up when less than one byte a second arrives for stall_seconds, so a slow but moving
      // download may take as long as it needs.
      curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, hub.stall_seconds);
      if (have > 0) curl_easy_setopt(curl.get(), CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(have));
      CURLcode code = curl_easy_perform(curl.get());
      long status = 0;
      curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
      // Stopping and a failed write both reach libcurl as a write error, so they are tested before
      // `code`; otherwise they would be reported as a lost connection.
      if (cancel != nullptr && cancel->load()) {
        fetched = fail("The model download was stopped");
      } else if (transfer.failed_write) {
        fetched = fail(ErrorKind::kOutOfRoom, "Not enough disk space for the model");
      } else if (code != CURLE_OK) {
        fetched =
            fail(ErrorKind::kUnreachable, "The model download broke off: " + std::string(curl_easy_strerror(code)) +
                                              ". It goes on from here next time.");
      } else if (status != 200 && status != 206) {
        fetched = answer_failure(status, file.path);
      }
    }
    ::close(fd);
    // The partial file is left in place, so the next call can resume from it.
    if (!fetched) return fetched;
    // Hashes the file from its first byte, so bytes kept from earlier tries are checked along with
    // the new ones.
    auto checked = sound(file, partial);
    if (!checked) return checked.failure();
    if (!checked.value()) {
      // Left in place, a full-length file with wrong bytes would skip the request next time and
      // fail the same check again.
      std::filesystem::remove(partial, ignored);
      return fail(ErrorKind::kDamaged, "The model's " + file.path + " does not match the hub's hash; it was removed");
    }
    // Both names are in the same folder, so the rename moves no data and the final name appears on
    // a complete, checked file.
    std::filesystem::rename(partial, target, made);
    if (made) return fail("Could not keep " + target.string() + ": " + made.message());
    // Assigned, since the callback has already counted this file's bytes in `seen`; it also covers
    // the case where no request was needed.
    seen.done = transfer.done_before + file.size;
    if (progress) progress(seen);
  }
  return ok_status();
}

}  // namespace tessary::meaning
