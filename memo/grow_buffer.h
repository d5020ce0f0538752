// GrowBuffer: a growable array of plain values for texts of hundreds of megabytes. A large one
// is a mapping of its own that grows by remapping its pages, never by copying them.
#ifndef QLX_MEMO_GROW_BUFFER_H_
#define QLX_MEMO_GROW_BUFFER_H_

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace qlx::memo {

namespace grow_buffer {

/// Where a GrowBuffer keeps its values: a small region comes from malloc; a large one is a
/// mapping of its own (see grow_buffer.cc).
struct Region {
  void* data = nullptr;
  std::size_t bytes = 0;
  bool mapped = false;
};

/// A region of at least `wanted` bytes holding the first `used` bytes of `region`, which it
/// replaces. Throws std::bad_alloc, leaving `region` as it was.
Region Grow(Region region, std::size_t used, std::size_t wanted);
void Free(Region region) noexcept;

}  // namespace grow_buffer

/// A growable array of plain values. A large array grows without being copied and without
/// ever existing twice in memory (its pages are remapped), so a text of hundreds of megabytes
/// costs its own size once, as it would not with a container that copies into a new region.
template <typename T>
class GrowBuffer {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  GrowBuffer() noexcept = default;
  ~GrowBuffer() { grow_buffer::Free(region_); }
  GrowBuffer(const GrowBuffer&) = delete;
  GrowBuffer& operator=(const GrowBuffer&) = delete;

  T* data() noexcept { return static_cast<T*>(region_.data); }
  const T* data() const noexcept { return static_cast<const T*>(region_.data); }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  T& operator[](std::size_t i) noexcept { return data()[i]; }
  const T& operator[](std::size_t i) const noexcept { return data()[i]; }
  T& back() noexcept { return data()[size_ - 1]; }
  const T& back() const noexcept { return data()[size_ - 1]; }

  /// Room for `extra` more values. Throws std::bad_alloc.
  void Reserve(std::size_t extra) {
    const std::size_t capacity = region_.bytes / sizeof(T);
    if (size_ + extra <= capacity) return;
    std::size_t wanted = std::max(size_ + extra, capacity + capacity / 2 + 64);
    region_ = grow_buffer::Grow(region_, size_ * sizeof(T), wanted * sizeof(T));
  }
  void Append(const T* values, std::size_t count) {
    Reserve(count);
    if (count != 0) std::memcpy(data() + size_, values, count * sizeof(T));
    size_ += count;
  }
  void PushBack(const T& value) { Append(&value, 1); }
  /// Appends without checking for room: the caller reserved it.
  void PushBackReserved(const T& value) noexcept { data()[size_++] = value; }
  /// Empties the buffer and gives its memory back.
  void Release() noexcept {
    grow_buffer::Free(region_);
    region_ = {};
    size_ = 0;
  }

 private:
  grow_buffer::Region region_;
  std::size_t size_ = 0;
};

}  // namespace qlx::memo

#endif  // QLX_MEMO_GROW_BUFFER_H_
