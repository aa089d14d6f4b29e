#pragma once

#include <torch/torch.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "foundation/result.h"
#include "meaning/engine/safetensors.h"

namespace tessary::meaning {

// The sizes of one of SigLIP's two towers, from config.json with the model's own defaults.
struct TowerShape {
  int64_t hidden = 768;
  int64_t heads = 12;
  int64_t layers = 12;
  int64_t intermediate = 3072;
  double layer_norm_eps = 1e-6;
};

// SigLIP's image and text encoders, written with libtorch's tensor operations over the weights of
// model.safetensors as the hub serves them (float32 weights are read in place from the mapped
// file). Both give unit-length vectors in one space. Not thread-safe: one caller at a time.
class SiglipModel {
 public:
  [[nodiscard]] static Result<std::unique_ptr<SiglipModel>> load(const std::filesystem::path& model_dir);

  // [B, 3, side, side] pixels, already rescaled and normalised → [B, dimensions].
  [[nodiscard]] torch::Tensor embed_pictures(const torch::Tensor& pixels) const;
  // [B, text_length] token ids → [B, dimensions].
  [[nodiscard]] torch::Tensor embed_tokens(const torch::Tensor& ids) const;

  [[nodiscard]] int64_t dimensions() const { return text_.hidden; }
  [[nodiscard]] int64_t picture_side() const { return picture_side_; }
  [[nodiscard]] int64_t text_length() const { return text_length_; }

 private:
  SiglipModel(SafetensorsFile file) : file_(std::move(file)) {}
  [[nodiscard]] Status take_weights();
  [[nodiscard]] const torch::Tensor& weight(const std::string& name) const;
  [[nodiscard]] torch::Tensor layer_norm(const std::string& name, const torch::Tensor& x, double eps) const;
  [[nodiscard]] torch::Tensor linear(const std::string& name, const torch::Tensor& x) const;
  [[nodiscard]] torch::Tensor encoder(const std::string& tower, const TowerShape& shape, torch::Tensor x) const;

  SafetensorsFile file_;
  std::map<std::string, torch::Tensor> weights_;
  TowerShape vision_, text_;
  int64_t picture_side_ = 224, patch_ = 16, text_length_ = 64;
};

// softmax(q·kᵀ/√d)·v over `heads` heads: [B, Lq, D], [B, Lk, D], [B, Lk, D] → [B, Lq, D].
[[nodiscard]] torch::Tensor multi_head_attention(const torch::Tensor& q, const torch::Tensor& k, const torch::Tensor& v,
                                                 int64_t heads);

}  // namespace tessary::meaning
