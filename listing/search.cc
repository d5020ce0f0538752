#include "listing/search.h"
// Placeholder until the enumeration lands.
namespace qlx::listing {
struct TUnixFindData {};
void TUnixFindDataDeleter::operator()(TUnixFindData* data) const noexcept { delete data; }
std::int32_t SearchFirst(std::string_view, std::uint32_t, TSearchRec& rec) { rec = {}; return -1; }
std::int32_t SearchNext(TSearchRec&) { return -1; }
void SearchClose(TSearchRec& rec) { rec.FindHandle.reset(); }
std::optional<FileIdentity> OpenFolderIdentity(const TSearchRec&) { return std::nullopt; }
FileIdentity EntryIdentity(const TSearchRec&) { return {}; }
std::uint32_t ModeToAttributes(const struct stat&, const char*, std::string_view) { return attrArchive; }
bool FolderExists(std::string_view) { return false; }
}  // namespace qlx::listing
