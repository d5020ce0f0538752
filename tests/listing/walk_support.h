// Test doubles for the walker's three controls, and an independent walk of a real tree that
// says what a listing must hold.
#ifndef QLX_TESTS_LISTING_WALK_SUPPORT_H_
#define QLX_TESTS_LISTING_WALK_SUPPORT_H_

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "listing/list_folder.h"
#include "listing/listing_line.h"
#include "listing/local_time.h"

namespace qlx::listing::testing {

/// A check box that counts how often it is read: the walker reads it once per folder it walks,
/// so the count is the number of folders visited.
struct CountingBox final : CheckBoxView {
  explicit CountingBox(bool checked) : checked(checked) {}
  bool Checked() const override {
    ++reads;
    return checked;
  }
  bool checked;
  mutable int reads = 0;
};

struct FixedGroup final : CheckGroupView {
  explicit FixedGroup(LineFields fields) : fields(fields) {}
  bool Checked(int index) const override {
    return index == 0 ? fields.full_path : index == 1 ? fields.size : index == 2 && fields.date;
  }
  LineFields fields;
};

/// Keeps every appended line; `on_append` runs first and may throw or change the tree.
struct VectorMemo final : MemoLines {
  void Append(std::string_view line) override {
    if (on_append) on_append(line);
    lines.emplace_back(line);
  }
  std::vector<std::string> lines;
  std::function<void(std::string_view)> on_append;
};

inline std::vector<std::string> List(std::string_view folder, std::int32_t show_mode, bool scan,
                                     LineFields fields = {}, int* folders_walked = nullptr) {
  CountingBox box(scan);
  FixedGroup group(fields);
  VectorMemo memo;
  ListFolder(folder, show_mode, box, group, memo);
  if (folders_walked != nullptr) *folders_walked = box.reads;
  return memo.lines;
}

/// The listing as documented, computed straight from readdir and stat: entries in the order
/// the folder reads them, hidden names and anything but files and folders left out, a folder's
/// lines before its sub-folders', sub-folders in the order found. `folder` must be absolute
/// and clean; only for trees without cycles.
inline void OracleWalk(const std::string& folder, std::int32_t show_mode, bool scan,
                       LineFields fields, std::vector<std::string>& out) {
  DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> sub_folders;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name.size() >= 2 && name[0] == '.' && name[1] != '.') continue;
    std::string path = folder + "/" + name;
    struct stat status;
    if (stat(path.c_str(), &status) != 0) continue;
    const bool is_folder = S_ISDIR(status.st_mode);
    if (!is_folder && !S_ISREG(status.st_mode)) continue;
    if (is_folder && scan) sub_folders.push_back(path);
    const bool keep = show_mode == 2 || (show_mode == 0 && !is_folder) ||
                      (show_mode == 1 && is_folder);
    if (!keep) continue;
    std::string line = name + (is_folder ? "/" : "");
    if (fields.full_path) line += "\t" + path;
    if (fields.size) line += "\t" + (is_folder ? std::string("-") : std::to_string(status.st_size));
    if (fields.date) {
      time_t local = status.st_mtime + LocalOffset();
      struct tm parts;
      gmtime_r(&local, &parts);
      char text[32];
      strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
      line += "\t";
      line += text;
    }
    out.push_back(line);
  }
  closedir(dir);
  for (const std::string& sub_folder : sub_folders) {
    OracleWalk(sub_folder, show_mode, scan, fields, out);
  }
}

inline std::vector<std::string> Oracle(const std::string& folder, std::int32_t show_mode,
                                       bool scan, LineFields fields = {}) {
  std::vector<std::string> out;
  OracleWalk(folder, show_mode, scan, fields, out);
  return out;
}

inline std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace qlx::listing::testing

#endif  // QLX_TESTS_LISTING_WALK_SUPPORT_H_
