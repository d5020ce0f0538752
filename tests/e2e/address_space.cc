/*
 * Reads a process's mapped size from its /proc status text and sets its soft limit through
 * prlimit, throwing when either fails.
 */
#include "tests/e2e/address_space.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace qlx::testing {

rlim_t AddressSpaceSize(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  const std::string status((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
  const std::size_t field = status.find("\nVmSize:");
  if (field == std::string::npos) throw std::runtime_error("no VmSize in /proc/pid/status");
  // The 8 skips the newline and label; stoull passes leading blanks and stops at the unit, so 2048
  // kB becomes 2097152 bytes.
  return static_cast<rlim_t>(std::stoull(status.substr(field + 8))) * 1024;
}

void LimitAddressSpace(pid_t pid, rlim_t bytes) {
  const rlimit limit{.rlim_cur = bytes, .rlim_max = RLIM_INFINITY};
  if (prlimit(pid, RLIMIT_AS, &limit, nullptr) != 0) {
    throw std::runtime_error(std::string("prlimit: ") + std::strerror(errno));
  }
}

}  // namespace qlx::testing
