// Search by meaning on the project's evaluation set (tests/meaning/eval), through the app's own
// understanding and the library's related search, with the real model:
//   - precision at 5 per kind for the designers' queries, over what the page lists (the exact
//     results, then the related ones), in a run with the screens' words and one without;
//   - "more like this": the share of each screen's 4 nearest that are of its kind;
//   - the share of unrelated queries that show nothing related;
//   - understanding's frames per second against the engine's bare forward pass over the same
//     batches (the floor), and the memory before the model loads and after it is let go.
// Prints figures; judges nothing.   bench_meaning_eval [threads]
#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/understanding.h"
#include "bench/timing.h"
#include "meaning/picture_prep.h"
#include "platform/images/image_codec.h"
#include "tests/support/read_file.h"
#include "tests/support/test_model.h"

using namespace tessary;
using nlohmann::json;

namespace {

using tessary::testing::read_file;

// A process's resident memory (this one's by default).
double rss_mib(pid_t pid = 0) {
  std::ifstream status(pid > 0 ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

const std::filesystem::path kEval = TESSARY_SOURCE_DIR "/tests/meaning/eval";

struct Run {
  std::map<std::string, std::vector<double>> precision;         // kind → P@5 of each query, by meaning
  std::map<std::string, std::vector<double>> listed_precision;  // the same over what the page lists
  double like_share = 0;
  double unrelated_empty = 0;
  double understand_fps = 0;
  double rss_before = 0, rss_loaded = 0, rss_let_go = 0;
  double rss_engine = 0;  // the engine's own process
};

std::vector<std::string> names_of(const std::string& answer) {
  std::vector<std::string> names;
  const json parsed = json::parse(answer);
  for (const auto& row : parsed["rows"]) names.push_back(row["name"]);
  return names;
}

Run run(int threads, bool with_words) {
  Run figures;
  auto folder = std::filesystem::temp_directory_path() / ("tessary-meaning-eval-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  auto thumbnails = std::make_shared<const library::ThumbnailStore>(
      folder / "thumbnails", [](std::string_view bytes) { return compact_thumbnail(bytes); });
  LibraryInUse library(folder / "tessary-desktop.db", "2027-01-05T10:00:00.000Z",
                       ThumbnailKeeping{thumbnails, nullptr, nullptr});
  const auto manifest = json::parse(read_file(kEval / "manifest.json"));
  std::map<std::string, std::string> kind_of;
  std::map<std::string, std::string> id_of;
  json frames = json::array();
  for (const auto& screen : manifest) {
    auto kept = thumbnails->keep(read_file(kEval / "screens" / screen["file"].get<std::string>()));
    if (!kept) return figures;
    const std::string id = "1:" + std::to_string(frames.size() + 1);
    kind_of[screen["name"]] = screen["kind"];
    frames.push_back({{"id", id},
                      {"name", screen["name"]},
                      {"type", "FRAME"},
                      {"textContent", with_words ? screen["words"] : ""},
                      {"tags", json::array()},
                      {"figmaUrl", "https://www.figma.com/file/eval?node-id=" + id},
                      {"hash", "h" + id},
                      {"thumbDataUrl", kept.value()}});
  }
  json payload = {{"file", {{"key", "eval"}, {"name", "Screens"}}},
                  {"pages", {{{"id", "0:1"}, {"name", "Screens"}, {"frames", frames}}}}};
  auto open = library.get();
  if (!open || !open.value()->save(payload.dump(), 0, "w")) return figures;
  malloc_trim(0);
  figures.rss_before = rss_mib();

  Understanding understanding(
      library, thumbnails,
      Understanding::Settings{folder, Understanding::Settings{}.modules, threads, std::chrono::seconds(2)});
  if (!understanding.turn_on()) return figures;
  auto status = [&] { return json::parse(understanding.status_json()); };
  while (status()["engineLoaded"] != true) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto start = bench::Clock::now();
  const size_t understood_at_start = status()["understood"];
  if (!understanding.wait_until_understood(std::chrono::minutes(30))) {
    std::fprintf(stderr, "not understood: %s\n", understanding.status_json().c_str());
    return figures;
  }
  figures.understand_fps = (frames.size() - understood_at_start) / bench::seconds_since(start);
  figures.rss_loaded = rss_mib();
  figures.rss_engine = rss_mib(understanding.engine_pid());

  const auto queries = json::parse(read_file(kEval / "queries.json"));
  // What the page lists for a query (the exact results, then the related ones), or the meaning
  // ranking alone (the exact results not left out of it).
  auto listed = [&](const std::string& query, size_t* related_count, bool as_listed) {
    library::SearchRequest exact;
    exact.workspace_id = "w";
    exact.query = query;
    exact.limit = 60;
    auto found = as_listed ? open.value()->search_json(exact) : Result<std::string>(std::string("{\"rows\":[]}"));
    std::vector<std::string> names = found ? names_of(found.value()) : std::vector<std::string>{};
    library::Library::RelatedRequest request;
    request.workspace_id = "w";
    request.text = query;
    request.leave_out_exact = as_listed;
    request.vector = understanding.text_vector(query).value();
    auto answer = open.value()->related_json(request);
    auto related = names_of(answer.value());
    if (related_count) *related_count = related.size();
    names.insert(names.end(), related.begin(), related.end());
    return names;
  };
  for (const auto& [kind, asked] : queries["kinds"].items()) {
    for (const auto& query : asked) {
      for (bool as_listed : {false, true}) {
        auto names = listed(query, nullptr, as_listed);
        size_t hits = 0;
        for (size_t i = 0; i < std::min<size_t>(5, names.size()); ++i) hits += kind_of[names[i]] == kind;
        (as_listed ? figures.listed_precision : figures.precision)[kind].push_back(hits / 5.0);
      }
    }
  }
  size_t empty = 0;
  for (const auto& query : queries["unrelated"]) {
    size_t related = 0;
    listed(query, &related, true);
    empty += related == 0;
  }
  figures.unrelated_empty = static_cast<double>(empty) / queries["unrelated"].size();

  size_t same = 0, looked = 0;
  for (const auto& frame : frames) {
    library::Library::RelatedRequest like;
    like.workspace_id = "w";
    like.like_frame = "file-w-eval-" + frame["id"].get<std::string>();
    like.limit = 4;
    auto answer = open.value()->related_json(like);
    if (!answer) {
      std::fprintf(stderr, "%s\n", answer.error().c_str());
      continue;
    }
    for (const auto& name : names_of(answer.value())) {
      same += kind_of[name] == kind_of[frame["name"]];
      ++looked;
    }
  }
  figures.like_share = looked ? static_cast<double>(same) / looked : 0;

  while (status()["engineLoaded"] == true) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  malloc_trim(0);
  figures.rss_let_go = rss_mib();
  std::filesystem::remove_all(folder);
  return figures;
}

// The engine alone over the same batches: pictures decoded and prepared beforehand.
double bare_fps(const std::filesystem::path& model, int threads, size_t batch, bool with_words) {
  auto engine = meaning::MeaningEngine::load(meaning::MeaningEngine::default_modules(), model, threads);
  if (!engine) return 0;
  const auto manifest = json::parse(read_file(kEval / "manifest.json"));
  const int side = engine.value()->picture_side();
  std::vector<std::vector<uint8_t>> prepared;
  std::vector<std::string> texts;
  for (const auto& screen : manifest) {
    auto decoded = decode_rgb(read_file(kEval / "screens" / screen["file"].get<std::string>()));
    prepared.push_back(meaning::resize_for_model(
        {decoded.value().width, decoded.value().height, decoded.value().pixels.data()}, side));
    // The texts the understanding reads: a name Figma gave says nothing without the words.
    if (with_words) texts.push_back(screen["name"].get<std::string>() + "\n" + screen["words"].get<std::string>());
  }
  const auto start = bench::Clock::now();
  for (size_t at = 0; at < prepared.size(); at += batch) {
    const size_t end = std::min(prepared.size(), at + batch);
    std::vector<uint8_t> pictures;
    for (size_t i = at; i < end; ++i) pictures.insert(pictures.end(), prepared[i].begin(), prepared[i].end());
    if (!texts.empty()) (void)engine.value()->embed_texts({texts.begin() + at, texts.begin() + end});
    (void)engine.value()->embed_pictures(pictures, end - at);
  }
  return prepared.size() / bench::seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : 2;
  std::string why;
  auto model = testing::test_model_folder(&why);
  if (!model) {
    std::fprintf(stderr, "no model: %s\n", why.c_str());
    return 1;
  }
  // The understanding reads the model from its folder, as a designer's named folder.
  setenv("TESSARY_MODEL_DIR", model->c_str(), 1);
  std::printf("model %s, %d threads, %u cores seen\n", meaning::kModelId, threads, std::thread::hardware_concurrency());
  std::map<bool, Run> runs;
  for (bool with_words : {false, true}) runs[with_words] = run(threads, with_words);
  for (bool with_words : {false, true}) {
    const Run& figures = runs[with_words];
    std::printf("-- %s\n", with_words ? "frames with their words" : "frames with no text (only the picture tells)");
    for (bool as_listed : {false, true}) {
      double sum = 0;
      size_t count = 0;
      std::string line;
      for (const auto& [kind, values] : as_listed ? figures.listed_precision : figures.precision) {
        double kind_sum = 0;
        for (double v : values) kind_sum += v;
        sum += kind_sum;
        count += values.size();
        char cell[64];
        std::snprintf(cell, sizeof cell, "%s %.2f  ", kind.c_str(), kind_sum / values.size());
        line += cell;
      }
      std::printf("precision at 5, %s: mean %.3f%s\n  %s\n",
                  as_listed ? "over what the page lists (exact results first)" : "by meaning", count ? sum / count : 0,
                  as_listed ? "" : " (target 0.75)", line.c_str());
    }
    std::printf("more like this, same kind in the top 4: %.3f (target 0.8)\n", figures.like_share);
    std::printf("unrelated queries showing nothing related: %.2f\n", figures.unrelated_empty);
    std::printf(
        "understanding: %.2f frames/s; the app's memory %.0f MiB before the model, %.0f MiB with it (and %.0f MiB "
        "in the engine's process), %.0f MiB once let go (%+.0f MiB)\n",
        figures.understand_fps, figures.rss_before, figures.rss_loaded, figures.rss_engine, figures.rss_let_go,
        figures.rss_let_go - figures.rss_before);
    {
      // Last: the floor loads the engine into this process, where it stays.
      const double floor = bare_fps(*model, threads, Understanding::Settings{}.batch, with_words);
      std::printf(
          "engine's bare forward pass over the same batches: %.2f frames/s; understanding %.2fx of it "
          "(target 0.8)\n",
          floor, floor > 0 ? figures.understand_fps / floor : 0);
    }
  }
  return 0;
}
