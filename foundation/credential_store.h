#pragma once

#include <optional>
#include <string>

#include "foundation/result.h"

namespace tessary {

// Where login tokens live: one item per connected login session, found by its state. The
// desktop's secret service implements it; product logic only sees this interface.
// Used by: the login service's connection and listener threads (under the session lock).
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual Status store(const std::string& state, const std::string& secret) = 0;
  // Nothing when the item is missing or cannot be read.
  virtual std::optional<std::string> load(const std::string& state) = 0;
  virtual Status remove(const std::string& state) = 0;
  // Removes every item of ours, including strays from an earlier run.
  virtual Status remove_all() = 0;
};

}  // namespace tessary
