#include "listing/listing_line.h"
// Placeholder until the line format lands.
namespace qlx::listing {
void BuildListingLine(std::string& line, std::string_view name, bool, std::string_view,
                      std::int64_t, std::int64_t, LineFields) { line.assign(name); }
}  // namespace qlx::listing
