/*
 * Writes the app's secret and its two ports as a small JSON file in a private folder. The folder
 * is closed to others before the file is written, so the secret never lies in a folder others can
 * open.
 */
#include "app/runtime_file.h"

#include <sys/stat.h>

#include <system_error>

#include "foundation/json_text.h"
#include "foundation/storage.h"

namespace tessary {

Result<std::filesystem::path> write_runtime_file(const std::filesystem::path& folder, const RuntimeFile& runtime) {
  std::error_code ec;
  // A folder that is already there is no error.
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail("Tessary could not make " + folder.string() + ": " + ec.message());
  // The folder may be older than this run, or shared: only its owner may look inside.
  if (::chmod(folder.c_str(), 0700) != 0) return fail("Tessary could not make " + folder.string() + " private");
  // Port 0 is written as null without quotes, so 8787 and 0 give
  // "loginPort":8787,"bridgePort":null.
  auto port = [](uint16_t value) { return value == 0 ? std::string("null") : std::to_string(value); };
  std::string text = R"({"secret":)" + json_string(runtime.secret) + R"(,"loginPort":)" + port(runtime.login_port) +
                     R"(,"bridgePort":)" + port(runtime.bridge_port) + "}";
  std::filesystem::path file = folder / "runtime.json";
  if (auto error = write_file_atomically(file, text); !error.empty()) {
    return fail("Tessary could not write " + file.string() + ": " + error);
  }
  return file;
}

}  // namespace tessary
