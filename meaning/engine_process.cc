/*
 * Runs the engine in a child process and talks to it over a socket pair, one request and one reply
 * at a time. start() spawns the program and waits for its first message, which carries either the
 * picture side and vector length or a failure text. embed_texts() and embed_pictures() build a
 * request in memory and hand it to ask(), which sends it and reads the vectors back. The socket
 * and the child belong to the EngineProcess, and its destructor ends both.
 */
#include "meaning/engine_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "meaning/engine_wire.h"

extern char** environ;

namespace tessary::meaning {
namespace {

constexpr char kStopped[] = "The meaning engine stopped";

Result<std::string> read_failure(int fd) {
  uint32_t size = 0;
  // The limit of 64 KiB is tested before the string is allocated, so a garbled size cannot ask for
  // gigabytes.
  if (!wire::read_u32(fd, &size) || size > 64 * 1024) return fail(kStopped);
  std::string message(size, '\0');
  if (!wire::read_exactly(fd, message.data(), size)) return fail(kStopped);
  return message;
}

}  // namespace

Result<std::unique_ptr<EngineProcess>> EngineProcess::start(const std::filesystem::path& modules,
                                                            const std::filesystem::path& model_dir, int threads) {
  const auto program = modules / kProgram;
  int sockets[2];
  // Both ends close on exec, but the dup2 copies made below do not, so the child keeps its end as
  // descriptors 0 and 1.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    return fail("Could not start the meaning engine: no socket");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, sockets[1], 0);
  posix_spawn_file_actions_adddup2(&actions, sockets[1], 1);
  const std::string modules_arg = modules.string(), model_arg = model_dir.string(),
                    threads_arg = std::to_string(threads);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(modules_arg.c_str()),
                  const_cast<char*>(model_arg.c_str()), const_cast<char*>(threads_arg.c_str()), nullptr};
  std::unique_ptr<EngineProcess> process(new EngineProcess());
  const int spawned = ::posix_spawn(&process->pid_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(sockets[1]);
  // With the child's end closed on this side, the reads below end if the child dies instead of
  // waiting for ever.
  process->socket_ = sockets[0];
  if (spawned != 0) {
    // pid_ has no defined value after a failed spawn, and -1 keeps the destructor from waiting on
    // it.
    process->pid_ = -1;
    return fail("Could not start the meaning engine " + program.string() + ": " + std::strerror(spawned));
  }
  char status = 0;
  if (!wire::read_exactly(process->socket_, &status, 1)) return fail(kStopped);
  if (status == wire::kFailed) {
    auto message = read_failure(process->socket_);
    return fail(message ? message.value() : message.error());
  }
  // The numbers are read only after kOk, and the upper bounds keep the casts to int below in
  // range.
  uint32_t side = 0, dimensions = 0;
  if (status != wire::kOk || !wire::read_u32(process->socket_, &side) ||
      !wire::read_u32(process->socket_, &dimensions) || side == 0 || side > 4096 || dimensions == 0 ||
      dimensions > 65536) {
    return fail(kStopped);
  }
  process->picture_side_ = static_cast<int>(side);
  process->dimensions_ = static_cast<int>(dimensions);
  return process;
}

// Closes the socket first so the child can leave by itself, then polls every 5 ms for about 3
// seconds before killing it. waitpid() also reaps the child, so it does not linger as a zombie.
EngineProcess::~EngineProcess() {
  if (socket_ >= 0) ::close(socket_);  // the engine reads the end and leaves
  if (pid_ <= 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

Result<std::vector<float>> EngineProcess::ask(const std::string& request, size_t expected_floats) {
  if (!wire::write_exactly(socket_, request.data(), request.size())) return fail(kStopped);
  char status = 0;
  if (!wire::read_exactly(socket_, &status, 1)) return fail(kStopped);
  if (status == wire::kFailed) {
    auto message = read_failure(socket_);
    return fail(message ? message.value() : message.error());
  }
  uint32_t count = 0;
  // The count must match before the buffer is allocated: two texts at 768 dimensions must bring
  // back 1536 floats.
  if (status != wire::kOk || !wire::read_u32(socket_, &count) || count != expected_floats) return fail(kStopped);
  std::vector<float> vectors(count);
  // The floats cross as raw memory, with no conversion, as both processes run on the same machine.
  if (!wire::read_exactly(socket_, vectors.data(), count * sizeof(float))) return fail(kStopped);
  return vectors;
}

Result<std::vector<float>> EngineProcess::embed_texts(const std::vector<std::string>& texts) {
  std::string request(1, wire::kTexts);
  wire::put_u32(request, static_cast<uint32_t>(texts.size()));
  for (const auto& text : texts) wire::put_text(request, text);
  if (request.size() > wire::kMostBytes) return fail(ErrorKind::kBadInput, "Too much text for the meaning engine");
  return ask(request, texts.size() * static_cast<size_t>(dimensions_));
}

Result<std::vector<float>> EngineProcess::embed_pictures(const std::vector<uint8_t>& rgb, size_t count) {
  const size_t side = static_cast<size_t>(picture_side_);
  if (rgb.size() != count * side * side * 3)
    return fail(ErrorKind::kBadInput, "The pictures are not of the model's size");
  if (rgb.size() > wire::kMostBytes) return fail(ErrorKind::kBadInput, "Too many pictures for the meaning engine");
  std::string request(1, wire::kPictures);
  // The request is laid out as tag, picture count, byte size and then the pixels.
  wire::put_u32(request, static_cast<uint32_t>(count));
  wire::put_u32(request, static_cast<uint32_t>(rgb.size()));
  request.append(reinterpret_cast<const char*>(rgb.data()), rgb.size());
  return ask(request, count * static_cast<size_t>(dimensions_));
}

}  // namespace tessary::meaning
