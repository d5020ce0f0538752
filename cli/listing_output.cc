#include "cli/listing_output.h"

namespace qlx::cli {

void ListingOutput::StartFolder(std::string_view as_typed, std::string_view located) {
  typed_prefix_.assign(as_typed);
  // As find prints from its starting point: "docs/" gives docs/a.txt, not docs//a.txt.
  if (!typed_prefix_.ends_with('/')) typed_prefix_.push_back('/');
  // The root's entries are "/" and their names: its own part of their paths is empty.
  located_length_ = located == "/" ? 0 : located.size();
}

void ListingOutput::Append(const listing::LineParts& parts) {
  listing::LineParts shown = parts;
  if (style_.relative && parts.fields.full_path) {
    relative_path_.assign(typed_prefix_);
    relative_path_.append(parts.full_path.substr(located_length_ + 1));
    shown.full_path = relative_path_;
  }
  if (style_.classify && parts.is_link && !style_.paths) {
    marked_name_.assign(parts.name);
    marked_name_.push_back('@');
    shown.name = marked_name_;
  }
  if (style_.paths) {
    if (style_.terminal) {
      line_.clear();
      AppendTerminalSafe(shown.full_path, line_);
      out_.Append(line_);
    } else {
      out_.Append(shown.full_path);
    }
  } else if (style_.terminal) {
    out_.Append(safe_lines_.Line(shown));
  } else {
    listing::BuildListingLine(line_, shown);
    out_.Append(line_);
  }
  out_.Append(style_.line_end);
}

}  // namespace qlx::cli
