// The meaning engine's own process: loads the model named on its command line and answers the
// app's requests on its standard input and output until the app closes them. Ending it hands
// back everything the engine and libtorch took.
//   tessary-meaning-engine MODULES MODEL_DIR THREADS
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "meaning/engine_loader.h"
#include "meaning/engine_wire.h"

using namespace tessary;
using namespace tessary::meaning;

namespace {

constexpr int kIn = 0;
constexpr int kOut = 1;

// Builds the whole answer in memory so that it leaves in one write_exactly. The number after the
// kind byte counts floats, not bytes: two vectors of 4 dimensions go out as 'K', 8 and then 32
// bytes.
bool answer(const Result<std::vector<float>>& vectors) {
  std::string out;
  if (vectors) {
    out.push_back(wire::kOk);
    wire::put_u32(out, static_cast<uint32_t>(vectors.value().size()));
    out.append(reinterpret_cast<const char*>(vectors.value().data()), vectors.value().size() * sizeof(float));
  } else {
    out.push_back(wire::kFailed);
    wire::put_text(out, vectors.error());
  }
  return wire::write_exactly(kOut, out.data(), out.size());
}

Result<std::vector<float>> texts(Encoder& engine, uint32_t count) {
  std::vector<std::string> texts(count);
  for (auto& text : texts) {
    uint32_t size = 0;
    if (!wire::read_u32(kIn, &size) || size > wire::kMostBytes) return fail("The app sent a broken text");
    text.resize(size);
    if (!wire::read_exactly(kIn, text.data(), size)) return fail("The app sent a broken text");
  }
  return engine.embed_texts(texts);
}

Result<std::vector<float>> pictures(Encoder& engine, uint32_t count) {
  uint32_t size = 0;
  if (!wire::read_u32(kIn, &size) || size > wire::kMostBytes) return fail("The app sent broken pictures");
  std::vector<uint8_t> rgb(size);
  if (!wire::read_exactly(kIn, rgb.data(), size)) return fail("The app sent broken pictures");
  const size_t side = static_cast<size_t>(engine.picture_side());
  // The size is checked once the bytes are off the socket, so after a refused batch the next read
  // starts at the next request. For 2 pictures of side 224 the bytes must number 2 * 224 * 224 * 3
  // = 301056.
  if (size != count * side * side * 3) return fail("The pictures are not of the model's size");
  return engine.embed_pictures(rgb, count);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tessary-meaning-engine MODULES MODEL_DIR THREADS\n");
    return 2;
  }
  auto engine = MeaningEngine::load(argv[1], argv[2], std::atoi(argv[3]));
  std::string hello;
  if (!engine) {
    // The starter is waiting for a first word either way, so a failed load is told in the hello's
    // place before the process ends.
    hello.push_back(wire::kFailed);
    wire::put_text(hello, engine.error());
    wire::write_exactly(kOut, hello.data(), hello.size());
    return 1;
  }
  hello.push_back(wire::kOk);
  wire::put_u32(hello, static_cast<uint32_t>(engine.value()->picture_side()));
  wire::put_u32(hello, static_cast<uint32_t>(engine.value()->dimensions()));
  if (!wire::write_exactly(kOut, hello.data(), hello.size())) return 1;
  while (true) {
    char kind = 0;
    uint32_t count = 0;
    if (!wire::read_exactly(kIn, &kind, 1) || !wire::read_u32(kIn, &count)) return 0;  // the app is done
    // Stands as the answer unless a known kind replaces it below.
    Result<std::vector<float>> vectors = fail("The app asked for something unknown");
    if (kind == wire::kTexts) {
      vectors = texts(*engine.value(), count);
    } else if (kind == wire::kPictures) {
      vectors = pictures(*engine.value(), count);
    } else {
      // How many bytes follow an unknown kind can't be told, so the next request couldn't be
      // found: the process answers once and ends.
      answer(vectors);
      return 1;
    }
    // A failure of the engine is itself an answer and the loop goes on; false here means the
    // answer could not be written.
    if (!answer(vectors)) return 0;
  }
}
