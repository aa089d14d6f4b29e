// The loadable meaning engine: the SigLIP model behind the plain calls of engine_api.h.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "meaning/engine/call_guard.h"
#include "meaning/engine/engine_api.h"
#include "meaning/engine/siglip.h"

// Callers see only the declared name in engine_api.h and hold a pointer. The model is set before
// tessary_meaning_open hands the engine out, so the other calls use it without testing for null.
struct TessaryMeaningEngine {
  std::unique_ptr<tessary::meaning::SiglipModel> model;
};

namespace {

using tessary::meaning::guarded;

// The matrix library does the heavy lifting: OpenBLAS gets the threads where it is the one
// loaded, and the engine's own parallel loops stay on one, so the two never fight for cores.
void use_threads(int threads) {
  using SetThreads = void (*)(int);
  SetThreads openblas = nullptr;
  // RTLD_NOLOAD finds the library only if the process already has it and never loads one. The
  // dlclose below gives back just this extra reference, so the function pointer stays usable while
  // the library remains loaded.
  if (void* blas = ::dlopen("libblas.so.3", RTLD_NOW | RTLD_NOLOAD)) {
    openblas = reinterpret_cast<SetThreads>(::dlsym(blas, "openblas_set_num_threads"));
    ::dlclose(blas);
  }
  if (openblas != nullptr) {
    openblas(threads);
    torch::set_num_threads(1);
  } else {
    torch::set_num_threads(threads);
  }
}

void copy_rows(const torch::Tensor& vectors, float* out) {
  // The copy needs the rows packed without gaps. Two vectors of 768 floats take 2 × 768 × 4 = 6144
  // bytes, and `out` must have room for them.
  auto contiguous = vectors.contiguous();
  std::memcpy(out, contiguous.data_ptr<float>(), static_cast<size_t>(contiguous.numel()) * sizeof(float));
}

}  // namespace

extern "C" {

TessaryMeaningEngine* tessary_meaning_open(const char* model_dir, int threads, char* error, size_t error_size) {
  auto engine = std::make_unique<TessaryMeaningEngine>();
  int failed = guarded(error, error_size, [&]() -> tessary::Status {
    // Zero or a negative count becomes one thread. The setting holds for the whole process, not
    // just for this engine.
    use_threads(std::max(1, threads));
    auto model = tessary::meaning::SiglipModel::load(model_dir);
    if (!model) return model.failure();
    engine->model = std::move(model.value());
    return tessary::ok_status();
  });
  // On failure the unique_ptr frees the half-built engine; on success the caller owns it and gives
  // it back through tessary_meaning_close.
  return failed ? nullptr : engine.release();
}

void tessary_meaning_close(TessaryMeaningEngine* engine) { delete engine; }

int tessary_meaning_dimensions(const TessaryMeaningEngine* engine) {
  return static_cast<int>(engine->model->dimensions());
}

int tessary_meaning_picture_side(const TessaryMeaningEngine* engine) {
  return static_cast<int>(engine->model->picture_side());
}

int tessary_meaning_text_length(const TessaryMeaningEngine* engine) {
  return static_cast<int>(engine->model->text_length());
}

int tessary_meaning_embed_token_ids(TessaryMeaningEngine* engine, const int64_t* ids, size_t count, float* out,
                                    char* error, size_t error_size) {
  return guarded(error, error_size, [&]() -> tessary::Status {
    // An empty batch succeeds without touching `ids` or `out`.
    if (count == 0) return tessary::ok_status();
    const int64_t length = engine->model->text_length();
    // The tensor borrows the caller's ids without copying, so they must stay in place until the
    // call returns. The const_cast only satisfies from_blob; the ids are just read.
    auto batch = torch::from_blob(const_cast<int64_t*>(ids), {static_cast<int64_t>(count), length}, torch::kLong);
    torch::NoGradGuard no_grad;
    copy_rows(engine->model->embed_tokens(batch), out);
    return tessary::ok_status();
  });
}

int tessary_meaning_embed_pictures(TessaryMeaningEngine* engine, const uint8_t* rgb, size_t count, float* out,
                                   char* error, size_t error_size) {
  return guarded(error, error_size, [&]() -> tessary::Status {
    if (count == 0) return tessary::ok_status();
    const int64_t side = engine->model->picture_side();
    // The processor's rescale (in doubles, kept as floats) and normalisation to [-1, 1].
    auto bytes =
        torch::from_blob(const_cast<uint8_t*>(rgb), {static_cast<int64_t>(count), side, side, 3}, torch::kUInt8);
    // The bytes come with the colour channels last, while conv2d wants them before height and
    // width.
    auto pixels = bytes.permute({0, 3, 1, 2}).to(torch::kFloat64).mul(1.0 / 255.0).to(torch::kFloat32);
    // A byte of 0 becomes -1, 255 becomes 1, and 51 becomes 0.2 and then -0.6.
    pixels = pixels.sub(0.5f).div(0.5f).contiguous();
    torch::NoGradGuard no_grad;
    copy_rows(engine->model->embed_pictures(pixels), out);
    return tessary::ok_status();
  });
}

}  // extern "C"
