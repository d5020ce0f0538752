#include "memo/grow_buffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace qlx::memo {

namespace grow_buffer {
namespace {

// A listing of a million lines fills about 200 MB. Every 4 KiB page touched for the first time
// costs a fault, and on a virtual machine a fault can cost more than filling the page: the
// 50,000 faults of such a listing took about half a second, an eighth of the whole walk. So a
// region past a quarter of a megabyte is a mapping of its own in whole huge pages, which the
// kernel may back with 2 MiB pages (one fault each) where transparent huge pages are allowed for
// regions that ask for them; it grows by remapping, so its pages are never copied. A small
// listing never gets that far, and a large one wastes less than one huge page at its end.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kMapFrom = std::size_t{256} << 10;

void AskForHugePages(void* data, std::size_t bytes) noexcept {
  // Only advice: without huge pages (none free, switched off, not built in) the region works as
  // well with small ones.
  (void)madvise(data, bytes, MADV_HUGEPAGE);
}

}  // namespace

Region Grow(Region region, std::size_t used, std::size_t wanted) {
  if (!region.mapped && wanted < kMapFrom) {
    void* grown = std::realloc(region.data, wanted);
    if (grown == nullptr) throw std::bad_alloc();
    return {grown, wanted, false};
  }
  const std::size_t bytes = (wanted + kHugePage - 1) / kHugePage * kHugePage;
  if (region.mapped) {
    void* grown = mremap(region.data, region.bytes, bytes, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) throw std::bad_alloc();
    AskForHugePages(grown, bytes);
    return {grown, bytes, true};
  }
  void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  AskForHugePages(mapped, bytes);
  if (used != 0) std::memcpy(mapped, region.data, used);
  std::free(region.data);
  return {mapped, bytes, true};
}

void Free(Region region) noexcept {
  if (region.mapped) {
    munmap(region.data, region.bytes);
  } else {
    std::free(region.data);
  }
}

}  // namespace grow_buffer

}  // namespace qlx::memo
