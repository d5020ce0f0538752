#include "listing/folder_path.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "listing/errno_keeper.h"

namespace qlx::listing {
namespace {

// Appends the components of `text` to `out`, which holds an absolute path without a trailing
// "/" ("" for the root). A ".." at the root has nothing left to remove and simply disappears.
void AppendResolved(std::string& out, std::string_view text) {
  while (!text.empty()) {
    const std::size_t slash = text.find('/');
    const std::string_view component = text.substr(0, slash);
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      const std::size_t last = out.rfind('/');
      out.resize(last == std::string::npos ? 0 : last);
      continue;
    }
    out.push_back('/');
    out.append(component);
  }
}

// An empty text is relative: nothing is put after the working folder.
bool IsRelative(std::string_view path) { return path.empty() || path.front() != '/'; }

}  // namespace

std::optional<std::string> WorkingFolder() {
  ErrnoKeeper keep_errno;
  std::unique_ptr<char, decltype(&std::free)> current(getcwd(nullptr, 0), &std::free);
  // The kernel marks a working folder that was removed, or that lies outside the process's
  // root, with a path that does not begin with "/": that is no place to resolve against.
  if (current == nullptr || current.get()[0] != '/') return std::nullopt;
  return std::string(current.get());
}

std::string NormalizeFolderPath(std::string_view folder) {
  // Shrinking every run of "/" to one in a single pass gives the same text as deleting the first
  // of a "//" pair until none is left, without going over the text once per extra slash.
  std::string normalized;
  normalized.reserve(folder.size() + 2);
  // A text without a doubled "/" is the common case: copy it whole.
  if (folder.find("//") == std::string_view::npos) {
    normalized.assign(folder);
    if (!normalized.empty() && normalized.back() == '/') normalized.pop_back();
    return normalized;
  }
  for (char c : folder) {
    if (c == '/' && !normalized.empty() && normalized.back() == '/') continue;
    normalized.push_back(c);
  }
  if (!normalized.empty() && normalized.back() == '/') normalized.pop_back();
  return normalized;
}

std::string ResolvePath(std::string_view path, std::string_view working_folder) {
  std::string resolved;
  resolved.reserve((IsRelative(path) ? working_folder.size() + 1 : 0) + path.size() + 1);
  if (IsRelative(path)) AppendResolved(resolved, working_folder);
  AppendResolved(resolved, path);
  if (resolved.empty()) resolved.push_back('/');
  return resolved;
}

bool IsResolvedPath(std::string_view path) {
  if (path == "/") return true;
  if (IsRelative(path)) return false;
  // Every component is the text between one "/" and the next "/" or the end.
  for (std::size_t start = 1; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view component = path.substr(start, end - start);
    if (component.empty() || component == "." || component == "..") return false;
    start = end + 1;
  }
  return true;
}

std::optional<std::string> ExpandPath(std::string_view path) {
  if (!IsRelative(path)) return ResolvePath(path, "");
  std::optional<std::string> working_folder = WorkingFolder();
  if (!working_folder) return std::nullopt;
  return ResolvePath(path, *working_folder);
}

}  // namespace qlx::listing
