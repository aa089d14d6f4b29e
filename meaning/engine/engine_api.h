#pragma once

// The meaning engine's face: plain C calls, so the app can load the engine (and libtorch behind
// it) only when the designer turns search by meaning on. The model and its tokenizer are two
// modules, each loaded on its own: SentencePiece carries a copy of protobuf that must not meet
// the one libtorch loads. Every call that can fail answers 0 on success, or writes a sentence
// into `error` (at most `error_size` bytes, ending in NUL) and answers non-zero; nothing
// thrown crosses these calls.
#include <cstddef>
#include <cstdint>

#define TESSARY_MEANING_CALL __attribute__((visibility("default")))

extern "C" {

struct TessaryMeaningEngine;

// Opens the model in `model_dir` (the hub's layout: config.json, model.safetensors,
// spiece.model), running its work on `threads` threads (the matrix library's, where it lets
// itself be told, else the engine's own).
TESSARY_MEANING_CALL TessaryMeaningEngine* tessary_meaning_open(const char* model_dir, int threads, char* error,
                                                                size_t error_size);
TESSARY_MEANING_CALL void tessary_meaning_close(TessaryMeaningEngine* engine);

// The length of every vector, the side of the square picture the model reads, and how many
// token ids a text is given.
TESSARY_MEANING_CALL int tessary_meaning_dimensions(const TessaryMeaningEngine* engine);
TESSARY_MEANING_CALL int tessary_meaning_picture_side(const TessaryMeaningEngine* engine);
TESSARY_MEANING_CALL int tessary_meaning_text_length(const TessaryMeaningEngine* engine);

// Unit-length vectors of `count` texts given as token ids (text_length each, one after
// another), or of `count` prepared pictures (side × side RGB bytes each), into `out` (count ×
// dimensions floats).
TESSARY_MEANING_CALL int tessary_meaning_embed_token_ids(TessaryMeaningEngine* engine, const int64_t* ids, size_t count,
                                                         float* out, char* error, size_t error_size);
TESSARY_MEANING_CALL int tessary_meaning_embed_pictures(TessaryMeaningEngine* engine, const uint8_t* rgb, size_t count,
                                                        float* out, char* error, size_t error_size);

struct TessaryTokenizer;

// The model's tokenizer in `model_dir` (spiece.model), giving `length` ids a text.
TESSARY_MEANING_CALL TessaryTokenizer* tessary_tokenizer_open(const char* model_dir, size_t length, char* error,
                                                              size_t error_size);
TESSARY_MEANING_CALL void tessary_tokenizer_close(TessaryTokenizer* tokenizer);
// The model's token ids for a text, as its own processor gives them (padded to the length);
// `ids` holds `capacity` ids, `count` gets how many were written.
TESSARY_MEANING_CALL int tessary_tokenizer_ids(TessaryTokenizer* tokenizer, const char* text, int64_t* ids,
                                               size_t capacity, size_t* count, char* error, size_t error_size);

// The calls of each module, by name, for the loader to check it found them all.
// clang-format off
#define TESSARY_MEANING_ENGINE_CALLS(X) \
  X(tessary_meaning_open) X(tessary_meaning_close) X(tessary_meaning_dimensions) X(tessary_meaning_picture_side) \
  X(tessary_meaning_text_length) X(tessary_meaning_embed_token_ids) X(tessary_meaning_embed_pictures)
#define TESSARY_TOKENIZER_CALLS(X) X(tessary_tokenizer_open) X(tessary_tokenizer_close) X(tessary_tokenizer_ids)
// clang-format on
}
