/*
 * Loads the model and tokenizer modules with dlopen and runs texts and pictures through them by
 * plain C calls. load() opens both modules, looks up their calls, opens the model and only then
 * the tokenizer, which needs the text length the model reports. embed_texts() gets ids from the
 * tokenizer module and passes them to the model module, while embed_pictures() goes straight to
 * the model. The handles belong to the MeaningEngine, whose destructor closes them in reverse
 * order.
 */
#include "meaning/engine_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>

#include "foundation/environment.h"
#include "meaning/engine/engine_api.h"

namespace tessary::meaning {
namespace {

constexpr size_t kErrorBytes = 1024;
constexpr char kModelModule[] = "libtessary-meaning.so";
constexpr char kTokenizerModule[] = "libtessary-tokenizer.so";

std::filesystem::path own_folder() {
  std::array<char, 4096> path{};
  // readlink() adds no terminating zero, so the string is built from the length it returns.
  ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return {};
  return std::filesystem::path(std::string(path.data(), static_cast<size_t>(n))).parent_path();
}

// Each module in a namespace of its own, so that what one brings (SentencePiece's protobuf)
// never stands in for what the other needs (libtorch's).
Result<void*> open_module(const std::filesystem::path& file) {
  // RTLD_NOW makes an unresolved function fail here rather than at a later call. RTLD_LOCAL keeps
  // the module's symbols from libraries loaded later, and RTLD_DEEPBIND has it look in itself
  // before the global scope.
  void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (module != nullptr) return module;
  const char* why = ::dlerror();
  return fail(ErrorKind::kNotFound,
              "Could not load the meaning engine " + file.string() + ": " + (why != nullptr ? why : "unknown error"));
}

}  // namespace

struct MeaningEngine::Calls {
// decltype takes only the type of each declared call, so this use needs no link against the
// modules.
#define TESSARY_DECLARE(name) decltype(&::name) name = nullptr;
  TESSARY_MEANING_ENGINE_CALLS(TESSARY_DECLARE)
  TESSARY_TOKENIZER_CALLS(TESSARY_DECLARE)
#undef TESSARY_DECLARE
};

std::filesystem::path MeaningEngine::default_modules() {
  if (auto named = env_or("TESSARY_MEANING_MODULES", ""); !named.empty()) return named;
  const auto folder = own_folder();
  std::error_code ignored;
  // With an error_code the check reports trouble instead of throwing, and a check that fails
  // counts as not found.
  if (std::filesystem::exists(folder / kModelModule, ignored)) return folder;
  // A binary in /usr/bin gives /usr/lib/tessary/meaning.
  return folder.parent_path() / "lib" / "tessary" / "meaning";
}

// Each handle is stored in engine as soon as it exists, so an early return lets the destructor
// undo just the steps already taken.
Result<std::unique_ptr<MeaningEngine>> MeaningEngine::load(const std::filesystem::path& modules,
                                                           const std::filesystem::path& model_dir, int threads) {
  std::unique_ptr<MeaningEngine> engine(new MeaningEngine());
  auto tokenizer_module = open_module(modules / kTokenizerModule);
  if (!tokenizer_module) return tokenizer_module.failure();
  engine->tokenizer_module_ = tokenizer_module.value();
  auto model_module = open_module(modules / kModelModule);
  if (!model_module) return model_module.failure();
  engine->model_module_ = model_module.value();
  engine->calls_ = std::make_unique<Calls>();
// A missing symbol ends the load, so the other methods use the pointers without testing them.
#define TESSARY_FIND_IN(module, name)                                                                 \
  engine->calls_->name = reinterpret_cast<decltype(&::name)>(::dlsym(engine->module, #name));         \
  if (engine->calls_->name == nullptr) {                                                              \
    return fail(ErrorKind::kDamaged, "The meaning engine in " + modules.string() + " has no " #name); \
  }
#define TESSARY_FIND_MODEL(name) TESSARY_FIND_IN(model_module_, name)
#define TESSARY_FIND_TOKENIZER(name) TESSARY_FIND_IN(tokenizer_module_, name)
  TESSARY_MEANING_ENGINE_CALLS(TESSARY_FIND_MODEL)
  TESSARY_TOKENIZER_CALLS(TESSARY_FIND_TOKENIZER)
#undef TESSARY_FIND_TOKENIZER
#undef TESSARY_FIND_MODEL
#undef TESSARY_FIND_IN
  char error[kErrorBytes] = {};
  engine->engine_ = engine->calls_->tessary_meaning_open(model_dir.c_str(), threads, error, sizeof error);
  if (engine->engine_ == nullptr) return fail(ErrorKind::kDamaged, error);
  engine->dimensions_ = engine->calls_->tessary_meaning_dimensions(engine->engine_);
  engine->picture_side_ = engine->calls_->tessary_meaning_picture_side(engine->engine_);
  engine->text_length_ = static_cast<size_t>(engine->calls_->tessary_meaning_text_length(engine->engine_));
  engine->tokenizer_ =
      engine->calls_->tessary_tokenizer_open(model_dir.c_str(), engine->text_length_, error, sizeof error);
  if (engine->tokenizer_ == nullptr) return fail(ErrorKind::kDamaged, error);
  return engine;
}

// The close calls are code inside the modules, so they must run before dlclose(). A non-null
// tokenizer_ or engine_ implies that calls_ is filled, which makes this work after a load that
// stopped early too.
MeaningEngine::~MeaningEngine() {
  if (tokenizer_ != nullptr) calls_->tessary_tokenizer_close(tokenizer_);
  if (engine_ != nullptr) calls_->tessary_meaning_close(engine_);
  if (model_module_ != nullptr) ::dlclose(model_module_);
  if (tokenizer_module_ != nullptr) ::dlclose(tokenizer_module_);
}

Result<std::vector<int64_t>> MeaningEngine::token_ids(const std::string& text) {
  std::vector<int64_t> ids(text_length_);
  size_t count = 0;
  char error[kErrorBytes] = {};
  if (calls_->tessary_tokenizer_ids(tokenizer_, text.c_str(), ids.data(), ids.size(), &count, error, sizeof error)) {
    return fail(error);
  }
  ids.resize(count);
  return ids;
}

Result<std::vector<float>> MeaningEngine::embed_texts(const std::vector<std::string>& texts) {
  std::vector<int64_t> ids;
  ids.reserve(texts.size() * text_length_);
  for (const auto& text : texts) {
    auto found = token_ids(text);
    if (!found) return found.failure();
    // The model call gets one flat array and no row length, so a short row would shift the texts
    // after it.
    if (found.value().size() != text_length_) return fail("The tokenizer gave a text another length");
    ids.insert(ids.end(), found.value().begin(), found.value().end());
  }
  std::vector<float> out(texts.size() * static_cast<size_t>(dimensions_));
  char error[kErrorBytes] = {};
  if (calls_->tessary_meaning_embed_token_ids(engine_, ids.data(), texts.size(), out.data(), error, sizeof error)) {
    return fail(error);
  }
  return out;
}

Result<std::vector<float>> MeaningEngine::embed_pictures(const std::vector<uint8_t>& rgb, size_t count) {
  const size_t side = static_cast<size_t>(picture_side_);
  // The engine call takes a bare pointer and a count, so the size has to be checked here: one
  // picture of side 224 is 224 * 224 * 3 = 150528 bytes.
  if (rgb.size() != count * side * side * 3)
    return fail(ErrorKind::kBadInput, "The pictures are not prepared for the model");
  std::vector<float> out(count * static_cast<size_t>(dimensions_));
  char error[kErrorBytes] = {};
  if (calls_->tessary_meaning_embed_pictures(engine_, rgb.data(), count, out.data(), error, sizeof error)) {
    return fail(error);
  }
  return out;
}

}  // namespace tessary::meaning
