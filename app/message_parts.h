#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/result.h"

namespace tessary {

// A big payload sent by the page as several requests, each carrying one part of its text, so
// that none has to carry it whole: the page's engine hands over several small bodies in parallel
// much faster than one big one. Parts may arrive in any order; the message is whole once every
// part has come. Used by: the main thread only (scheme requests).
// Which part of which message a request carries, from the query of its address:
// "?message=<id>&part=<index>&of=<count>", ids of letters, digits, '-' and '_'.
struct PartAddress {
  std::string id;
  size_t index = 0;
  size_t count = 0;
};
// Nothing for an address without a query; a failure for a query that is not exactly those three.
Result<std::optional<PartAddress>> part_address(std::string_view uri);

class MessageParts {
 public:
  // Messages waiting for parts at once; past this the oldest is dropped (its sender has gone).
  // The page sends one big payload at a time, so two leave room for one whose sender gave up.
  static constexpr size_t kMaxPending = 2;
  static constexpr size_t kMaxParts = 4096;
  static constexpr size_t kParseRoom = 64;

  // Keeps part `index` of the `count` parts of message `id`. Returns the whole text when this
  // part completes the message, nothing while parts are missing, or a failure for a part that
  // does not fit what came before (another count, a part sent twice, an index past the count).
  Result<std::optional<std::string>> add(std::string_view id, size_t index, size_t count, std::string text);

  size_t pending() const { return pending_.size(); }
  // The page that was sending is gone (it reloaded).
  void clear() { pending_.clear(); }

 private:
  struct Pending {
    std::string id;
    std::vector<std::optional<std::string>> parts;
    size_t arrived = 0;
  };
  std::deque<Pending> pending_;
};

}  // namespace tessary
