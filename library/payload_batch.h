#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "library/index/index_batch.h"
#include "library/payload/payload.h"

namespace tessary::library {

// What the index will read back of a payload once `write_payload` has written it, built from the
// payload itself so it can be made while the rows are written. A frame the payload gives twice
// is kept once, where the write keeps it: at its last place.
class PayloadBatch {
 public:
  PayloadBatch(const Payload& payload, std::string_view file_id, std::string_view workspace_id, std::string_view now);

  IndexBatch& batch() { return batch_; }
  // Gives each frame the row number the write gave it, by the frame's place in the payload.
  void number_rows(const std::vector<int64_t>& rowids);

 private:
  IndexBatch batch_;
  std::vector<uint32_t> payload_frame_;  // for each frame of the batch
};

}  // namespace tessary::library
