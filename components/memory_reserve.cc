#include "components/memory_reserve.h"

#include <sys/mman.h>

#include <cerrno>

namespace qlx::components {

MemoryReserve::MemoryReserve(std::size_t bytes) noexcept : bytes_(bytes) { Take(); }

MemoryReserve::~MemoryReserve() { Release(); }

bool MemoryReserve::Take() noexcept {
  if (block_ != nullptr) return true;
  const int saved_errno = errno;
  // Private and writable, so that the system counts it as committed; never written, so that it
  // takes no page.
  void* block = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  errno = saved_errno;
  if (block == MAP_FAILED) return false;
  block_ = block;
  return true;
}

void MemoryReserve::Release() noexcept {
  if (block_ == nullptr) return;
  munmap(block_, bytes_);
  block_ = nullptr;
}

MemoryReserve& ErrorDialogReserve() noexcept {
  static MemoryReserve reserve(std::size_t(8) << 20);
  return reserve;
}

}  // namespace qlx::components
