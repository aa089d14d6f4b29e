// The loadable tokenizer: SigLIP's SentencePiece tokenizer behind the plain calls of
// engine_api.h, in a module of its own (see there).
#include <algorithm>
#include <memory>

#include "meaning/engine/call_guard.h"
#include "meaning/engine/engine_api.h"
#include "meaning/engine/siglip_tokenizer.h"

// Callers outside this module hold only a pointer to this struct, so the C++ tokenizer type stays
// out of the C interface.
struct TessaryTokenizer {
  std::unique_ptr<tessary::meaning::SiglipTokenizer> tokenizer;
};

extern "C" {

// On failure made frees the half-built handle and the caller gets null, with the reason in error.
// On success ownership passes to the caller, who gives it back through tessary_tokenizer_close().
TessaryTokenizer* tessary_tokenizer_open(const char* model_dir, size_t length, char* error, size_t error_size) {
  auto made = std::make_unique<TessaryTokenizer>();
  int failed = tessary::meaning::guarded(error, error_size, [&]() -> tessary::Status {
    auto tokenizer = tessary::meaning::SiglipTokenizer::load(model_dir, length);
    if (!tokenizer) return tokenizer.failure();
    made->tokenizer = std::move(tokenizer.value());
    return tessary::ok_status();
  });
  return failed ? nullptr : made.release();
}

void tessary_tokenizer_close(TessaryTokenizer* tokenizer) { delete tokenizer; }

int tessary_tokenizer_ids(TessaryTokenizer* tokenizer, const char* text, int64_t* ids, size_t capacity, size_t* count,
                          char* error, size_t error_size) {
  return tessary::meaning::guarded(error, error_size, [&]() -> tessary::Status {
    auto found = tokenizer->tokenizer->ids(text);
    if (!found) return found.failure();
    // Checked before the copy, so on this failure neither ids nor count is written and the caller
    // gets no partial row.
    if (found.value().size() > capacity) return tessary::fail("The token ids do not fit");
    std::copy(found.value().begin(), found.value().end(), ids);
    *count = found.value().size();
    return tessary::ok_status();
  });
}

}  // extern "C"
