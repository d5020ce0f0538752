#include "cli/full_path.h"

namespace qlx::cli {

std::string_view FullPathOfLine(std::string_view line) {
  const std::size_t last_slash = line.rfind('/');
  if (last_slash == std::string_view::npos) return line;
  const std::size_t name_length = line.size() - last_slash - 1;
  // After the name comes the tab, or a folder's "/" and then the tab.
  std::size_t path_start = name_length + 1;
  if (name_length < line.size() && line[name_length] == '/') ++path_start;
  if (path_start > last_slash) return line;
  return line.substr(path_start);
}

}  // namespace qlx::cli
