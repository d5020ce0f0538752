// A running program's address space as the tests that starve it of memory see and limit it.
#ifndef QLX_TESTS_E2E_ADDRESS_SPACE_H_
#define QLX_TESTS_E2E_ADDRESS_SPACE_H_

#include <sys/resource.h>
#include <sys/types.h>

namespace qlx::testing {

/// The bytes of address space that process `pid` has mapped now (VmSize). Throws
/// std::runtime_error when it cannot be read.
rlim_t AddressSpaceSize(pid_t pid);

/// Sets the soft address-space limit (RLIMIT_AS) of process `pid` to `bytes`, the hard one to
/// unlimited, so that RLIM_INFINITY lifts it again. Throws std::runtime_error when refused.
void LimitAddressSpace(pid_t pid, rlim_t bytes);

}  // namespace qlx::testing

#endif  // QLX_TESTS_E2E_ADDRESS_SPACE_H_
