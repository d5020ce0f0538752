// Memory held back for the moment it has run out: the error dialog that says a command failed
// for want of memory needs memory of its own to be built.
#ifndef QLX_COMPONENTS_MEMORY_RESERVE_H_
#define QLX_COMPONENTS_MEMORY_RESERVE_H_

#include <cstddef>

namespace qlx::components {

/// A mapping of `bytes` that is never touched: it costs no resident memory, but counts against
/// the process's address-space limit and the system's commit limit, so that giving it back
/// leaves that much room for whatever comes next.
class MemoryReserve {
 public:
  explicit MemoryReserve(std::size_t bytes) noexcept;
  ~MemoryReserve();
  MemoryReserve(const MemoryReserve&) = delete;
  MemoryReserve& operator=(const MemoryReserve&) = delete;

  /// Takes the reserve when it is not held. @return whether it is held now; false when the
  /// memory cannot be had (it is asked for again at the next call).
  bool Take() noexcept;
  /// Gives the reserve back to the system.
  void Release() noexcept;
  bool Held() const noexcept { return block_ != nullptr; }

 private:
  std::size_t bytes_;
  void* block_ = nullptr;
};

/// The memory held back for the application's error dialog: enough to build the dialog and its
/// text from nothing. Made, and held, on first use; the application takes it when it is made,
/// gives it back just before it builds the dialog, and takes it again afterwards and before each
/// command a form runs.
MemoryReserve& ErrorDialogReserve() noexcept;

}  // namespace qlx::components

#endif  // QLX_COMPONENTS_MEMORY_RESERVE_H_
