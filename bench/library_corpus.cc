/*
 * Builds repeatable benchmark data: JSON payloads of files, pages and frames, and queries typed
 * letter by letter. The constructor prepares the vocabulary, the summed weights and the page
 * names, and the const methods then only draw from them. Random draws go through a state passed by
 * reference, so adding, dropping or reordering a draw changes what follows it. Payloads and typing
 * sessions seed their own states, so calling one does not disturb the other. text_bytes_ is the
 * exception to constness: each_payload clears and recounts it, so text_bytes() is zero until a run
 * and describes the latest one.
 */
#include "bench/library_corpus.h"

#include <algorithm>
#include <fstream>
#include <set>

#include "foundation/json_text.h"

namespace tessary::bench {
namespace {

uint64_t next(uint64_t& state) {  // splitmix64
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Keeps the top 53 bits, as many as a double holds exactly, and divides by 2 to the 53rd, so the
// result is at least 0 and below 1.
double uniform(uint64_t& state) { return static_cast<double>(next(state) >> 11) / 9007199254740992.0; }

const char* const kOnsets[] = {"b", "c", "d",  "f",  "g",  "h",  "j",  "k",  "l",  "m",  "n",  "p",  "r",  "s",  "t",
                               "v", "w", "ch", "sh", "th", "tr", "pr", "st", "cl", "br", "gr", "sp", "pl", "fl", "cr"};
const char* const kVowels[] = {"a", "e", "i", "o", "u", "ea", "ou", "io", "ai", "ee"};
const char* const kCodas[] = {"", "", "", "n", "r", "t", "s", "l", "m", "ck", "nd", "st", "ng", "x", "p"};

}  // namespace

// English words of 3 to 12 lower-case letters from Debian's word list, an even sample of them
// in a shuffled order (the order is their rank for the Zipf spread). None when the list is missing.
std::vector<std::string> english_words(size_t count, uint64_t& state) {
  std::ifstream in("/usr/share/dict/american-english");
  std::vector<std::string> all;
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 3 || line.size() > 12) continue;
    if (std::all_of(line.begin(), line.end(), [](char c) { return c >= 'a' && c <= 'z'; })) all.push_back(line);
  }
  std::vector<std::string> picked;
  // Too short a list yields nothing rather than a partial pick, and the constructor then makes up
  // the whole vocabulary.
  if (all.size() < count) return picked;
  // Multiplying before dividing spreads the picks over the whole list: with 60,000 words and a
  // count of 3,000 it takes every 20th. No entry is taken twice, as the list is at least as long
  // as the count.
  for (size_t i = 0; i < count; ++i) picked.push_back(all[i * all.size() / count]);
  // A Fisher-Yates shuffle. Without it a word's rank, and so how common it is, would follow its
  // place in the word list.
  for (size_t i = picked.size() - 1; i > 0; --i) std::swap(picked[i], picked[next(state) % (i + 1)]);
  return picked;
}

// The order matters: page names are drawn with words(), which needs both the vocabulary and the
// weights.
Corpus::Corpus(const CorpusOptions& options) : options_(options) {
  uint64_t state = options.seed * 7919;
  vocabulary_ = english_words(options.vocabulary, state);
  std::set<std::string> seen(vocabulary_.begin(), vocabulary_.end());
  // Without the word list, made-up words of common syllables stand in.
  while (vocabulary_.size() < options.vocabulary) {
    std::string w;
    size_t syllables = 1 + next(state) % 3;
    for (size_t s = 0; s < syllables; ++s) {
      w += kOnsets[next(state) % std::size(kOnsets)];
      w += kVowels[next(state) % std::size(kVowels)];
      w += kCodas[next(state) % std::size(kCodas)];
    }
    // A repeated word is dropped and the loop draws again, so each rank has its own word.
    if (w.size() >= 2 && seen.insert(w).second) vocabulary_.push_back(w);
  }
  double total = 0;
  // The sums are left unscaled: three words give 1, 1.5 and about 1.83. word() scales its draw by
  // the last sum instead.
  for (size_t r = 1; r <= vocabulary_.size(); ++r) cumulative_.push_back(total += 1.0 / static_cast<double>(r));
  for (size_t p = 0; p < options.page_names; ++p) {
    std::string name = words(state, 2, true);
    page_names_.push_back(name);
  }
}

std::string Corpus::word(uint64_t& state) const {
  // Finds the first sum not below the draw, so a word's chance is its share of the total. With
  // sums 1, 1.5 and 1.83, a uniform 0.6 becomes 1.1 and picks the second word.
  double pick = uniform(state) * cumulative_.back();
  size_t r = static_cast<size_t>(std::lower_bound(cumulative_.begin(), cumulative_.end(), pick) - cumulative_.begin());
  return vocabulary_[std::min(r, vocabulary_.size() - 1)];
}

std::string Corpus::words(uint64_t& state, size_t count, bool capitalise) const {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out.push_back(' ');
    std::string w = word(state);
    // Subtracting 32 gives the capital only because both sources of words hold nothing but a to z.
    if (capitalise && i == 0) w[0] = static_cast<char>(w[0] - 32);
    out += w;
  }
  return out;
}

std::vector<std::string> Corpus::payloads(size_t frames_per_payload) const {
  std::vector<std::string> out;
  each_payload(frames_per_payload, [&](std::string&& body) { out.push_back(std::move(body)); });
  return out;
}

void Corpus::each_payload(size_t frames_per_payload, const std::function<void(std::string&&)>& take) const {
  text_bytes_ = 0;
  // Rounded up so no frame is left over; the last file takes what remains. Seven frames over three
  // files give 3, 3 and 1, and five over four give 2, 2 and 1 with no fourth file.
  size_t per_file = (options_.frames + options_.files - 1) / options_.files;
  size_t made = 0;
  for (size_t f = 0; f < options_.files && made < options_.frames; ++f) {
    // A state per file keeps one file's text independent of how many draws the files before it
    // made.
    uint64_t state = options_.seed * 1000003 + f;
    size_t in_file = std::min(per_file, options_.frames - made);
    size_t per_page = (in_file + options_.pages_per_file - 1) / options_.pages_per_file;
    std::string key = "BENCH" + std::to_string(f);
    std::string file_name = "Product area " + std::to_string(f) + " " + words(state, 1, true);
    std::string body;
    size_t in_body = 0;
    auto open_body = [&](bool partial) {
      body = "{\"source\":\"figma-plugin\",\"syncId\":\"bench\",";
      if (partial) body += "\"partial\":true,";
      body += "\"file\":{\"key\":\"" + key + "\",\"name\":";
      append_json_string(body, file_name);
      body += ",\"url\":\"https://www.figma.com/file/" + key + "\"},\"pages\":[";
      in_body = 0;
    };
    // Decided once for the file, so its last payload is marked partial as well.
    bool partial = in_file > frames_per_payload;
    open_body(partial);
    bool first_page_in_body = true;
    size_t done_in_file = 0;
    for (size_t p = 0; done_in_file < in_file; ++p) {
      size_t frames = std::min(per_page, in_file - done_in_file);
      // Pages are never split. With pages of 100 and a limit of 250, a payload closes after two.
      // The check for a non-empty body lets a page larger than the limit go out alone, over the
      // limit, instead of sending an empty payload first.
      if (in_body > 0 && in_body + frames > frames_per_payload) {
        body += "]}";
        take(std::move(body));
        open_body(partial);
        first_page_in_body = true;
      }
      if (!first_page_in_body) body.push_back(',');
      first_page_in_body = false;
      // The strides make files share page names in differing order; file 1, page 2 takes name 33
      // of 200.
      const std::string& page_name = page_names_[(f * 7 + p * 13) % page_names_.size()];
      body += "{\"id\":\"" + std::to_string(p + 1) + ":0\",\"name\":";
      append_json_string(body, page_name);
      body += ",\"sortOrder\":" + std::to_string(p) + ",\"frames\":[";
      for (size_t i = 0; i < frames; ++i) {
        if (i > 0) body.push_back(',');
        std::string name = words(state, 2 + next(state) % 3, true) + " " + std::to_string(i);
        std::string text;
        // Between half and one and a half times text_bytes, so 550 to 1,650 for 1,100. The text
        // ends with the phrase that reaches the length, so it usually runs a little over.
        double length = static_cast<double>(options_.text_bytes) * (0.5 + uniform(state));
        while (static_cast<double>(text.size()) < length) {
          text += words(state, 4 + next(state) % 8, true);
          text += next(state) % 4 == 0 ? ". " : ", ";
        }
        std::string tags[3] = {word(state), word(state), next(state) % 2 ? "mobile" : "desktop"};
        // Counted before JSON escaping, so this measures the text itself and not the payload.
        text_bytes_ += name.size() + text.size() + tags[0].size() + tags[1].size() + tags[2].size() + 2;
        // Frame numbers restart on each page, and the page number in front keeps ids unique within
        // a file. Other files repeat the same ids.
        std::string id = std::to_string(p + 1) + ":" + std::to_string(i + 1);
        body += "{\"id\":\"" + id + "\",\"name\":";
        append_json_string(body, name);
        body += ",\"type\":\"FRAME\",\"x\":" + std::to_string(i * 400) +
                ",\"y\":0,\"width\":375,\"height\":812,\"sortOrder\":" + std::to_string(i) +
                ",\"figmaUrl\":\"https://www.figma.com/file/" + key + "?node-id=" + std::to_string(p + 1) + "-" +
                std::to_string(i + 1) + "\",\"textContent\":";
        append_json_string(body, text);
        body += ",\"tags\":[";
        for (int t = 0; t < 3; ++t) {
          if (t > 0) body.push_back(',');
          append_json_string(body, tags[t]);
        }
        // The hash comes from the id alone, so it does not change with the frame's text or the
        // seed.
        body += "],\"hash\":\"h" + id + "\"}";
      }
      body += "]}";
      in_body += frames;
      done_in_file += frames;
    }
    body += "]}";
    take(std::move(body));
    made += in_file;
  }
}

std::vector<std::vector<std::string>> Corpus::typing_sessions(size_t sessions) const {
  std::vector<std::vector<std::string>> out;
  uint64_t state = options_.seed * 31337;
  for (size_t s = 0; s < sessions; ++s) {
    // Designers look for words their copy holds, common and rare alike: one or two words of any
    // rank but the ten commonest, which are the copy's glue words.
    std::string phrase;
    size_t count = 1 + next(state) % 2;
    size_t ranks = std::min<size_t>(vocabulary_.size(), 2000);
    for (size_t w = 0; w < count; ++w) {
      if (w > 0) phrase.push_back(' ');
      // Ranks are drawn evenly here, not by weight: with 3,000 words the index runs from 10 to
      // 1,999. The vocabulary must hold more than ten words.
      phrase += vocabulary_[10 + next(state) % (ranks - 10)];
    }
    std::vector<std::string> typed;
    // One query per keystroke, so "form" gives f, fo, for, form. A two-word phrase also yields a
    // query ending in the space.
    for (size_t i = 1; i <= phrase.size(); ++i) typed.push_back(phrase.substr(0, i));
    out.push_back(std::move(typed));
  }
  return out;
}

}  // namespace tessary::bench
