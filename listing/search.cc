#include "listing/search.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace qlx::listing {

// Bytes asked of the system per directory read. Large enough that most folders come in one read
// (plus the empty read that marks the end); allocated once per search, never per entry.
constexpr std::size_t kReadBufferSize = 64 * 1024;

struct TUnixFindData {
  TUnixFindData() = default;
  TUnixFindData(const TUnixFindData&) = delete;
  TUnixFindData& operator=(const TUnixFindData&) = delete;
  ~TUnixFindData() {
    if (folder >= 0) close(folder);
  }

  /// Bytes of `search_spec` that form the folder part, its last "/" included; 0 when none.
  std::int32_t prefix_length = 0;
  /// The open folder; -1 until the first entry is requested.
  int folder = -1;
  std::string search_spec;
  std::uint8_t effective_mask = 0;
  /// The pattern is "*": every name matches without looking at it.
  bool matches_everything = false;
  /// Entries as the last directory read gave them; `read_at` is the next one to hand out.
  std::unique_ptr<char[]> entries;
  std::size_t read_end = 0;
  std::size_t read_at = 0;
  /// Folder part followed by the current entry's name, built only for entries whose status is
  /// queried by their full path. Cut back to the folder part each time, so that its storage is
  /// reused across a folder of any size.
  std::string path;
  /// The entry last delivered, as its status (links followed) reported it.
  FileIdentity entry;
  /// Device and inode of the open folder once its "." entry was asked relative to it: "." is the
  /// folder itself, so that answer is the one fstat would give.
  std::optional<FileIdentity> folder_identity;
};

void TUnixFindDataDeleter::operator()(TUnixFindData* data) const noexcept { delete data; }

namespace {

// Failures are reported by return value only: whatever errno held before a call is what the
// caller finds afterwards.
class ErrnoKeeper {
 public:
  ErrnoKeeper() : saved_(errno) {}
  ~ErrnoKeeper() { errno = saved_; }
  ErrnoKeeper(const ErrnoKeeper&) = delete;
  ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;

 private:
  int saved_;
};

// "*" any run of bytes, "?" any one byte, every other byte itself. Names are bytes, never
// decoded, so a name that is not valid in any encoding still matches. A leading "." is not
// special: "*" matches "." and "..".
bool MatchesPattern(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool IsHiddenName(std::string_view name) {
  return name.size() >= 2 && name[0] == '.' && name[1] != '.';
}

// Opens only a folder, or a link to one. O_NONBLOCK because the path may have been replaced
// by a FIFO since the caller looked at it: opening that must fail at once, never wait for a
// writer.
int OpenFolder(const char* path) {
  return open(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
}

// The next entry of the open folder, in the order the system's directory read gives them; null
// at the end or when a read fails. Like readdir, it asks the system again after an end, and it
// passes over slots whose inode number is 0, which some file systems leave for removed entries.
const dirent64* ReadEntry(TUnixFindData& data) {
  for (;;) {
    if (data.read_at >= data.read_end) {
      if (!data.entries) data.entries.reset(new char[kReadBufferSize]);
      const ssize_t got = getdents64(data.folder, data.entries.get(), kReadBufferSize);
      data.read_at = 0;
      data.read_end = got > 0 ? static_cast<std::size_t>(got) : 0;
      if (got <= 0) return nullptr;
    }
    const auto* entry = reinterpret_cast<const dirent64*>(data.entries.get() + data.read_at);
    data.read_at += entry->d_reclen;
    if (entry->d_ino != 0) return entry;
  }
}

// Length of the UTF-8 character that starts with `lead`, as far as the bytes present allow;
// at least 1, so that an invalid byte is passed over on its own.
std::size_t Utf8CharacterLength(const char* text, std::size_t available) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  }
  std::size_t taken = 1;
  while (taken < length && taken < available &&
         (static_cast<unsigned char>(text[taken]) & 0xC0) == 0x80) {
    ++taken;
  }
  return taken;
}

bool HoldsNonAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

}  // namespace

std::int32_t SearchFirst(std::string_view search_spec, std::uint32_t mask, TSearchRec& rec) {
  ErrnoKeeper keep_errno;
  rec.Time = 0;
  rec.Size = 0;
  rec.Attributes = 0;
  rec.Name.clear();
  // A search still held here is released rather than leaked: the record owns its state.
  rec.FindHandle.reset();
  if (search_spec.empty()) return -1;

  rec.FindHandle.reset(new TUnixFindData);
  TUnixFindData& data = *rec.FindHandle;
  data.search_spec.assign(search_spec);
  data.effective_mask = static_cast<std::uint8_t>((mask | attrArchive | attrReadOnly) & 0xFF);
  const std::size_t last_slash = search_spec.rfind('/');
  data.prefix_length =
      last_slash == std::string_view::npos ? 0 : static_cast<std::int32_t>(last_slash + 1);
  data.matches_everything = search_spec.substr(static_cast<std::size_t>(data.prefix_length)) == "*";

  if (SearchNext(rec) != 0) {
    SearchClose(rec);
    return -1;
  }
  return 0;
}

std::int32_t SearchNext(TSearchRec& rec) {
  ErrnoKeeper keep_errno;
  if (!rec.FindHandle) return -1;
  TUnixFindData& data = *rec.FindHandle;
  const auto prefix_length = static_cast<std::size_t>(data.prefix_length);
  const std::string_view search_spec = data.search_spec;
  const std::string_view pattern = search_spec.substr(prefix_length);
  const std::uint32_t refused = ~static_cast<std::uint32_t>(data.effective_mask) & 0xFF;

  if (data.folder < 0) {
    data.path.assign(search_spec.substr(0, prefix_length));
    data.folder = OpenFolder(prefix_length == 0 ? "./" : data.path.c_str());
    if (data.folder < 0) return -1;
  }

  for (;;) {
    // A read that fails part-way ends the folder like its real end does: what was delivered
    // stands, and nothing is reported.
    const dirent64* entry = ReadEntry(data);
    if (entry == nullptr) return -1;
    const std::string_view name(entry->d_name);
    if (!data.matches_everything && !MatchesPattern(pattern, name)) continue;
    // The name alone makes an entry hidden: whatever its status would say, the entry is left
    // out, so there is no need to ask.
    if ((refused & attrHidden) != 0 && IsHiddenName(name)) continue;

    // The entry's status must be what the status of its full path (folder part + name) says,
    // as anywhere else in the system: a path that is too long, or that passes through more
    // links than the system follows, is refused, and so is the entry. Asking relative to the
    // open folder costs one lookup instead of one per component of the path, and gives the same
    // answer when the name is not a link: the folder part was resolved when the folder was
    // opened, with the links it holds and search permission all the way, and a name that is not
    // a link adds no link to follow. Only the length is left to check, since the system refuses
    // a full path of PATH_MAX bytes or more before it looks at any part of it. A link (or an
    // entry of unknown type) may add the one link too many, and only the full path counts the
    // links of the folder part, so those are asked by their full path.
    if (prefix_length + name.size() >= PATH_MAX) continue;
    struct stat status;
    const char* path = nullptr;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      data.path.resize(prefix_length);
      data.path.append(name);
      path = data.path.c_str();
      if (stat(path, &status) != 0) continue;
    } else if (fstatat(data.folder, entry->d_name, &status, 0) != 0) {
      continue;
    }

    const std::uint32_t attributes = ModeToAttributes(status, path, name);
    if ((attributes & refused) != 0) continue;

    rec.Name.assign(name);
    rec.Attributes = attributes;
    rec.Size = static_cast<std::int64_t>(status.st_size);
    rec.Time = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    data.entry = FileIdentity{status.st_dev, status.st_ino};
    if (path == nullptr && name == ".") data.folder_identity = data.entry;
    return 0;
  }
}

void SearchClose(TSearchRec& rec) {
  ErrnoKeeper keep_errno;
  rec.FindHandle.reset();
}

std::optional<FileIdentity> OpenFolderIdentity(const TSearchRec& rec) {
  ErrnoKeeper keep_errno;
  if (!rec.FindHandle || rec.FindHandle->folder < 0) return std::nullopt;
  // Every folder of a walk is asked this once; its "." has usually been delivered already.
  if (rec.FindHandle->folder_identity) return rec.FindHandle->folder_identity;
  struct stat status;
  if (fstat(rec.FindHandle->folder, &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

FileIdentity EntryIdentity(const TSearchRec& rec) {
  if (!rec.FindHandle) return {};
  return rec.FindHandle->entry;
}

std::uint32_t ModeToAttributes(const struct stat& status, const char* path, std::string_view name) {
  ErrnoKeeper keep_errno;
  std::uint32_t attributes = attrArchive;
  const mode_t mode = status.st_mode;
  if (S_ISDIR(mode)) attributes |= attrFolder;
  if (IsHiddenName(name)) attributes |= attrHidden;
  if ((mode & S_IWUSR) == 0) attributes |= attrReadOnly;
  if (S_ISSOCK(mode) || S_ISBLK(mode) || S_ISCHR(mode) || S_ISFIFO(mode)) attributes |= attrSystem;
  if (S_ISLNK(mode)) {
    attributes |= attrLink;
    struct stat target;
    if (path != nullptr && stat(path, &target) == 0 && S_ISDIR(target.st_mode)) {
      attributes |= attrFolder;
    }
  }
  return attributes;
}

bool CharsetIsUtf8(std::string_view charset_part) {
  auto equals_ignoring_case = [charset_part](std::string_view upper) {
    if (charset_part.size() != upper.size()) return false;
    for (std::size_t i = 0; i < upper.size(); ++i) {
      char c = charset_part[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != upper[i]) return false;
    }
    return true;
  };
  return equals_ignoring_case("UTF-8") || equals_ignoring_case("UTF8");
}

std::optional<std::string> LocaleCharsetFromEnvironment(const char* lc_all,
                                                        const char* lc_messages,
                                                        const char* lang) {
  for (const char* value : {lc_all, lc_messages, lang}) {
    if (value == nullptr || *value == '\0') continue;
    const std::string_view text(value);
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view charset = text.substr(dot + 1);
    if (CharsetIsUtf8(charset)) return std::nullopt;
    return std::string(charset);
  }
  return std::nullopt;
}

std::string ConvertFromUtf8(std::string_view text, const std::string& charset) {
  ErrnoKeeper keep_errno;
  // iconv takes an empty name for the current locale's character set, which the toolkit may
  // have changed; an empty name is no character set at all here.
  if (charset.empty()) return std::string(text);
  iconv_t converter = iconv_open(charset.c_str(), "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(text);

  std::string result;
  // Room for the longest likely output; grown when the target needs more.
  std::string buffer(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  bool flushing = false;
  for (;;) {
    char* out = buffer.data();
    std::size_t out_left = buffer.size();
    const std::size_t status = flushing ? iconv(converter, nullptr, nullptr, &out, &out_left)
                                        : iconv(converter, &in, &in_left, &out, &out_left);
    const int error = errno;
    result.append(buffer.data(), buffer.size() - out_left);
    if (status != static_cast<std::size_t>(-1)) {
      if (flushing) break;
      flushing = true;
      continue;
    }
    if (error == E2BIG) {
      if (out_left == buffer.size()) buffer.resize(buffer.size() * 2);
      continue;
    }
    if (flushing) break;
    if (error == EILSEQ || error == EINVAL) {
      // A character the target cannot hold, an invalid sequence or one cut off at the end:
      // one "?" stands for it, and the rest of the text is still converted.
      result.push_back('?');
      const std::size_t skip = Utf8CharacterLength(in, in_left);
      in += skip;
      in_left -= skip;
      continue;
    }
    break;
  }
  iconv_close(converter);
  return result;
}

bool FolderExists(std::string_view text) {
  ErrnoKeeper keep_errno;
  // Taken once: the answer must not change while the program runs, whatever the environment
  // or the toolkit's locale does later.
  static const std::optional<std::string> locale_charset = LocaleCharsetFromEnvironment(
      std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));

  if (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  if (text.empty()) return false;
  std::string path = locale_charset.has_value() && HoldsNonAscii(text)
                         ? ConvertFromUtf8(text, *locale_charset)
                         : std::string(text);

  struct stat status;
  if (lstat(path.c_str(), &status) != 0 && stat(path.c_str(), &status) != 0) return false;
  const std::size_t last_slash = path.rfind('/');
  const std::string_view name = last_slash == std::string::npos
                                    ? std::string_view(path)
                                    : std::string_view(path).substr(last_slash + 1);
  return (ModeToAttributes(status, path.c_str(), name) & attrFolder) != 0;
}

}  // namespace qlx::listing
