// A failure that escapes a listing, made on request: memory running out part-way through a walk.
#ifndef QLX_TESTS_APP_MEMORY_FAULT_H_
#define QLX_TESTS_APP_MEMORY_FAULT_H_

namespace qlx::testing {

/// With QLX_INJECT_FAULT=walk in the environment, reading an entry whose name starts
/// with this text throws std::bad_alloc, as `new` does when memory is exhausted: name an entry so
/// and the walk fails when it reaches it, after the lines before it have gone to the memo.
inline constexpr char kBadAllocMarker[] = "qlx-inject-bad-alloc";

}  // namespace qlx::testing

#endif  // QLX_TESTS_APP_MEMORY_FAULT_H_
