#include "listing/list_folder.h"
// Placeholder until the walker lands.
namespace qlx::listing {
void ListFolder(std::string_view, std::int32_t, const CheckBoxView&, const CheckGroupView&, MemoLines&) {}
std::string NormalizeFolderPath(std::string_view folder) { return std::string(folder); }
std::string ExpandPath(std::string_view path) { return std::string(path); }
}  // namespace qlx::listing
