/*
 * Loads a SigLIP model and runs its two towers, giving unit-length vectors for pictures and texts
 * in one shared space. load reads the sizes from config.json, maps the weights and has
 * take_weights check them against those sizes. embed_pictures and embed_tokens each build a
 * sequence of hidden vectors, send it through the shared encoder, and reduce it to one vector per
 * input. Weights are looked up by their names in the file, and a missing one throws from weight().
 */
#include "meaning/engine/siglip.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace tessary::meaning {
namespace {

namespace F = torch::nn::functional;

// A missing, zero, negative or non-integer value gives the fallback, so sizes read this way are
// above zero whenever the fallback is.
int64_t number_or(const nlohmann::json& object, const char* key, int64_t otherwise) {
  auto it = object.find(key);
  return it != object.end() && it->is_number_integer() && it->get<int64_t>() > 0 ? it->get<int64_t>() : otherwise;
}

// Fields the config leaves out keep the defaults of TowerShape, and a config that is not an object
// gives those defaults throughout.
TowerShape tower_of(const nlohmann::json& config) {
  TowerShape shape;
  if (!config.is_object()) return shape;
  shape.hidden = number_or(config, "hidden_size", shape.hidden);
  shape.heads = number_or(config, "num_attention_heads", shape.heads);
  shape.layers = number_or(config, "num_hidden_layers", shape.layers);
  shape.intermediate = number_or(config, "intermediate_size", shape.intermediate);
  if (auto eps = config.find("layer_norm_eps"); eps != config.end() && eps->is_number()) {
    shape.layer_norm_eps = eps->get<double>();
  }
  return shape;
}

// The header reader lets through only F32, F16 and BF16, so the last return stands for F32.
torch::ScalarType type_of(const std::string& dtype) {
  if (dtype == "F16") return torch::kFloat16;
  if (dtype == "BF16") return torch::kBFloat16;
  return torch::kFloat32;
}

}  // namespace

// Scaled dot-product attention over inputs of batch × length × width. The queries may differ in
// number from the keys and values, which the pooling head relies on with its single probe. `heads`
// must divide the width, or the reshape throws.
torch::Tensor multi_head_attention(const torch::Tensor& q, const torch::Tensor& k, const torch::Tensor& v,
                                   int64_t heads) {
  const int64_t batch = q.size(0), asked = q.size(1), given = k.size(1), width = q.size(2), head = width / heads;
  auto split = [&](const torch::Tensor& x, int64_t length) {
    return x.reshape({batch, length, heads, head}).transpose(1, 2);
  };
  // With a width of 768 and 12 heads, each head has 64 numbers and the scores are divided by 8.
  // The softmax below runs over the given positions, so each asked position's weights add up to
  // one.
  auto scores =
      torch::matmul(split(q, asked), split(k, given).transpose(-1, -2)) / std::sqrt(static_cast<double>(head));
  return torch::matmul(torch::softmax(scores, -1), split(v, given)).transpose(1, 2).reshape({batch, asked, width});
}

Result<std::unique_ptr<SiglipModel>> SiglipModel::load(const std::filesystem::path& model_dir) {
  std::ifstream config_file(model_dir / "config.json");
  if (!config_file) return fail(ErrorKind::kNotFound, "The model folder has no config.json: " + model_dir.string());
  auto config = nlohmann::json::parse(config_file, nullptr, false);
  if (!config.is_object()) return fail(ErrorKind::kDamaged, "The model's config.json is not JSON");
  if (config.value("model_type", std::string()) != "siglip") {
    return fail(ErrorKind::kBadInput, "The model is not a SigLIP model (its config.json says \"" +
                                          config.value("model_type", std::string()) + "\")");
  }
  auto weights = SafetensorsFile::open(model_dir / "model.safetensors");
  if (!weights) return weights.failure();
  // The model takes over the mapped file, because its float32 weights go on pointing into it.
  std::unique_ptr<SiglipModel> model(new SiglipModel(std::move(weights.value())));
  const auto vision_config = config.value("vision_config", nlohmann::json::object());
  const auto text_config = config.value("text_config", nlohmann::json::object());
  model->vision_ = tower_of(vision_config);
  model->text_ = tower_of(text_config);
  // A side of 224 with patches of 16 gives 14 × 14 = 196 patches, the number of rows take_weights
  // expects in the position table.
  model->picture_side_ = number_or(vision_config, "image_size", 224);
  model->patch_ = number_or(vision_config, "patch_size", 16);
  model->text_length_ = number_or(text_config, "max_position_embeddings", 64);
  // Comes last, as it compares the weights with the sizes set above.
  if (auto taken = model->take_weights(); !taken) return taken.failure();
  return model;
}

Status SiglipModel::take_weights() {
  for (const auto& [name, view] : file_.tensors()) {
    // Wraps the mapped bytes without copying. The mapping is read-only, so nothing may write to
    // these tensors in place, and file_ must live as long as they do.
    auto tensor = torch::from_blob(const_cast<std::byte*>(view.data), view.shape, type_of(view.dtype));
    // Half-width weights are widened once; float32 ones are used where the file maps them.
    weights_[name] = view.dtype == "F32" ? tensor : tensor.to(torch::kFloat32);
  }
  // Every weight the forward passes read is there, with the shapes the config promises.
  const std::vector<std::pair<std::string, std::vector<int64_t>>> expected = {
      {"vision_model.embeddings.patch_embedding.weight", {vision_.hidden, 3, patch_, patch_}},
      {"vision_model.embeddings.position_embedding.weight",
       {(picture_side_ / patch_) * (picture_side_ / patch_), vision_.hidden}},
      {"vision_model.head.probe", {1, 1, vision_.hidden}},
      {"vision_model.head.attention.in_proj_weight", {3 * vision_.hidden, vision_.hidden}},
      {"text_model.embeddings.position_embedding.weight", {text_length_, text_.hidden}},
      {"text_model.head.weight", {text_.hidden, text_.hidden}},
  };
  // These shapes tie the config to the file: a wrong patch size or text length fails here at load,
  // not in the middle of a forward pass.
  for (const auto& [name, shape] : expected) {
    auto it = weights_.find(name);
    if (it == weights_.end()) return fail(ErrorKind::kDamaged, "The model has no weight " + name);
    if (it->second.sizes().vec() != shape)
      return fail(ErrorKind::kDamaged, "The model's weight " + name + " has another shape");
  }
  // Looks at one matrix in each layer, which shows that the file reaches the promised layer count
  // and agrees on the MLP's width. Names outside these checks are looked up only when a forward
  // pass asks weight() for them.
  for (const auto* tower : {"vision_model", "text_model"}) {
    const TowerShape& shape = std::string(tower) == "vision_model" ? vision_ : text_;
    for (int64_t layer = 0; layer < shape.layers; ++layer) {
      std::string name = std::string(tower) + ".encoder.layers." + std::to_string(layer) + ".mlp.fc1.weight";
      auto it = weights_.find(name);
      if (it == weights_.end() || it->second.sizes().vec() != std::vector<int64_t>{shape.intermediate, shape.hidden}) {
        return fail(ErrorKind::kDamaged, "The model has no weight " + name + " of the shape its config gives");
      }
    }
  }
  // Picture and text vectors can be compared only when they have the same length.
  if (vision_.hidden != text_.hidden)
    return fail(ErrorKind::kDamaged, "The model's two towers do not meet in one space");
  return ok_status();
}

// Throws because the forward passes return plain tensors and have no Result to carry a failure.
// The engine's embed calls run inside guarded(), which turns the exception into an error sentence.
const torch::Tensor& SiglipModel::weight(const std::string& name) const {
  auto it = weights_.find(name);
  if (it == weights_.end()) throw std::runtime_error("The model has no weight " + name);
  return it->second;
}

// Normalises over the last dimension alone, so each position is treated on its own.
torch::Tensor SiglipModel::layer_norm(const std::string& name, const torch::Tensor& x, double eps) const {
  return F::layer_norm(
      x, F::LayerNormFuncOptions({x.size(-1)}).weight(weight(name + ".weight")).bias(weight(name + ".bias")).eps(eps));
}

torch::Tensor SiglipModel::linear(const std::string& name, const torch::Tensor& x) const {
  return torch::linear(x, weight(name + ".weight"), weight(name + ".bias"));
}

// Each layer normalises before its attention and before its MLP, and adds each result back onto x.
// The shape stays batch × positions × hidden throughout. No mask is applied, so padding positions
// in a text take part in attention like the others.
torch::Tensor SiglipModel::encoder(const std::string& tower, const TowerShape& shape, torch::Tensor x) const {
  for (int64_t layer = 0; layer < shape.layers; ++layer) {
    const std::string at = tower + ".encoder.layers." + std::to_string(layer);
    auto h = layer_norm(at + ".layer_norm1", x, shape.layer_norm_eps);
    // The three projections read the same normalised input, which makes this self-attention.
    h = multi_head_attention(linear(at + ".self_attn.q_proj", h), linear(at + ".self_attn.k_proj", h),
                             linear(at + ".self_attn.v_proj", h), shape.heads);
    x = x + linear(at + ".self_attn.out_proj", h);
    h = layer_norm(at + ".layer_norm2", x, shape.layer_norm_eps);
    x = x + linear(at + ".mlp.fc2", torch::gelu(linear(at + ".mlp.fc1", h), "tanh"));
  }
  return x;
}

torch::Tensor SiglipModel::embed_pictures(const torch::Tensor& pixels) const {
  // The stride equals the patch size, so patches do not overlap and each gives one hidden vector.
  auto x = torch::conv2d(pixels, weight("vision_model.embeddings.patch_embedding.weight"),
                         weight("vision_model.embeddings.patch_embedding.bias"), patch_);
  // Turns batch × hidden × rows × columns into batch × patches × hidden, the layout the encoder
  // expects. The learned positions are then added, the same for every picture.
  x = x.flatten(2).transpose(1, 2) + weight("vision_model.embeddings.position_embedding.weight");
  x = encoder("vision_model", vision_, x);
  x = layer_norm("vision_model.post_layernorm", x, vision_.layer_norm_eps);
  // The pooling head: one learned probe attends over the patches, then a residual MLP.
  const int64_t width = vision_.hidden;
  // The head keeps its query, key and value projections stacked in one matrix of 3 × width rows.
  // For a width of 768, rows 0 to 767 are the query's, 768 to 1535 the key's and 1536 to 2303 the
  // value's.
  const auto& in_weight = weight("vision_model.head.attention.in_proj_weight");
  const auto& in_bias = weight("vision_model.head.attention.in_proj_bias");
  // Repeats the one probe for each picture as a view, without copying it.
  auto probe = weight("vision_model.head.probe").expand({x.size(0), 1, width});
  auto q = torch::linear(probe, in_weight.slice(0, 0, width), in_bias.slice(0, 0, width));
  auto k = torch::linear(x, in_weight.slice(0, width, 2 * width), in_bias.slice(0, width, 2 * width));
  auto v = torch::linear(x, in_weight.slice(0, 2 * width, 3 * width), in_bias.slice(0, 2 * width, 3 * width));
  auto pooled = linear("vision_model.head.attention.out_proj", multi_head_attention(q, k, v, vision_.heads));
  auto h = layer_norm("vision_model.head.layernorm", pooled, vision_.layer_norm_eps);
  pooled = pooled + linear("vision_model.head.mlp.fc2", torch::gelu(linear("vision_model.head.mlp.fc1", h), "tanh"));
  // The probe gave one position per picture; selecting it leaves batch × hidden.
  auto embedded = pooled.select(1, 0);
  // The norm keeps its last dimension, so each row is divided by its own length. The dot product
  // of two such vectors is then their cosine similarity.
  return embedded / embedded.norm(2, -1, true);
}

// Takes batch × length ids. The position table is cut to that length, so shorter rows work, but
// more ids than the table has rows would not match in the addition.
torch::Tensor SiglipModel::embed_tokens(const torch::Tensor& ids) const {
  auto x = F::embedding(ids, weight("text_model.embeddings.token_embedding.weight")) +
           weight("text_model.embeddings.position_embedding.weight").slice(0, 0, ids.size(1));
  x = encoder("text_model", text_, x);
  x = layer_norm("text_model.final_layer_norm", x, text_.layer_norm_eps);
  // SigLIP reads the text from its last position (texts are padded to the full length).
  auto embedded = linear("text_model.head", x.select(1, x.size(1) - 1));
  // Scaled to unit length as in embed_pictures, so a text can be compared directly with a picture.
  return embedded / embedded.norm(2, -1, true);
}

}  // namespace tessary::meaning
