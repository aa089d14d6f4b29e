#pragma once

#include <string>
#include <vector>

namespace tessary {

struct Migration {
  int version;
  std::string description;
  std::string kind;  // "up"
  std::string sql;
};

// The library store's migrations, bound to "sqlite:tessary-desktop.db".
const std::vector<Migration>& library_migrations();

}  // namespace tessary
