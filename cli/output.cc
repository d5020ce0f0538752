#include "cli/output.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qlx::cli {

namespace {

// Returns 0 once `fd` takes bytes again (or reports a condition that the next write will
// name), or the errno value of a failed wait.
int WaitUntilWritable(int fd) {
  pollfd wanted{.fd = fd, .events = POLLOUT, .revents = 0};
  while (poll(&wanted, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // Someone shares this descriptor in non-blocking mode: a full pipe or terminal is a
        // reason to wait, not a failure.
        if (int error = WaitUntilWritable(fd); error != 0) return error;
        continue;
      }
      if (errno == EPIPE) DieOfClosedPipe();
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

void DieOfClosedPipe() {
  signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  // A blocked SIGPIPE is already pending from the failed write; unblocking delivers it.
  sigprocmask(SIG_UNBLOCK, &pipe_signal, nullptr);
  raise(SIGPIPE);
  // Not reached: the default action of SIGPIPE ends the process.
  _exit(128 + SIGPIPE);
}

// malloc, not new (std::nothrow): libstdc++'s nothrow new calls the throwing one and catches,
// and at such a limit the throw itself ends the program.
BlockOutput::BlockOutput(int fd) noexcept
    : fd_(fd), buffer_(static_cast<char*>(std::malloc(kBlock))) {}

void BlockOutput::FreeBlock::operator()(char* block) const noexcept { std::free(block); }

void BlockOutput::Append(std::string_view bytes) {
  if (bytes.size() > kBlock - used_) {
    Flush();
    if (bytes.size() > kBlock) {
      // More than a block goes out by itself.
      Write(bytes);
      return;
    }
  }
  std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void BlockOutput::Append(char byte) {
  if (used_ == kBlock) Flush();
  buffer_[used_++] = byte;
}

void BlockOutput::Flush() {
  const std::size_t size = used_;
  used_ = 0;
  Write(std::string_view(buffer_.get(), size));
}

void BlockOutput::Write(std::string_view bytes) {
  if (int error = WriteAll(fd_, bytes); error != 0) throw WriteFailed{error};
}

}  // namespace qlx::cli
