// Writing to standard output and standard error the way a Unix tool is expected to: in large
// blocks, waiting while a non-blocking descriptor is full, and ending by SIGPIPE when the reader
// has gone away.
#ifndef QLX_CLI_OUTPUT_H_
#define QLX_CLI_OUTPUT_H_

#include <cstddef>
#include <memory>
#include <string_view>

namespace qlx::cli {

/// Thrown when a descriptor refuses bytes for a reason other than a closed pipe.
struct WriteFailed {
  int error;  ///< the errno value of the failed write
};

/// Writes all of `bytes` to `fd`. A write interrupted by a signal is repeated; while a
/// non-blocking `fd` is full, waits until it takes bytes again. Returns 0, or the errno value of
/// the write that failed. A closed pipe ends the process by SIGPIPE before this returns (see
/// DieOfClosedPipe).
int WriteAll(int fd, std::string_view bytes);

/// Ends the process by SIGPIPE, the way a reader that went away ends any pipeline's writer: no
/// message, and the shell sees status 141. The signal's default action is restored and the
/// signal unblocked first, whatever this process inherited.
[[noreturn]] void DieOfClosedPipe();

/// Bytes gathered in one large block on their way to a descriptor, so that a listing of a
/// million lines costs a few thousand writes, not a million.
class BlockOutput {
 public:
  static constexpr std::size_t kBlock = 256 * 1024;

  /// `fd` is not owned. Throws nothing: when the block cannot be had, HasBlock() says so, and
  /// nothing else may be called.
  explicit BlockOutput(int fd) noexcept;

  /// Whether the block was had. It is the program's first large allocation, made before
  /// anything else could need memory: at a limit where it fails the runtime may not even have
  /// the reserve it throws std::bad_alloc from.
  bool HasBlock() const noexcept { return buffer_ != nullptr; }

  /// Adds `bytes` after those already gathered, writing out full blocks. Throws WriteFailed.
  void Append(std::string_view bytes);
  /// Adds one byte.
  void Append(char byte);
  /// Writes out everything gathered. Throws WriteFailed.
  void Flush();

 private:
  void Write(std::string_view bytes);

  struct FreeBlock {
    void operator()(char* block) const noexcept;
  };

  int fd_;
  std::unique_ptr<char[], FreeBlock> buffer_;
  std::size_t used_ = 0;
};

}  // namespace qlx::cli

#endif  // QLX_CLI_OUTPUT_H_
