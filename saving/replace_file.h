// Writing a file so that whoever reads it sees the old content or the new, never a part: the new
// content goes to a file of its own beside the target, reaches the disk, and only then takes the
// target's name.
#ifndef QLX_SAVING_REPLACE_FILE_H_
#define QLX_SAVING_REPLACE_FILE_H_

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace qlx::saving {

/// The most ReplaceFile hands to one Write: the text goes to the disk from where it lies, a
/// piece at a time, with no copy of it made.
inline constexpr std::size_t kPieceBytes = std::size_t(1) << 20;

/// The calls through which ReplaceFile puts bytes on the disk. Abstract so that tests can make
/// them fail as a full disk does. The real one is SystemDisk().
class Disk {
 public:
  virtual ~Disk() = default;
  /// As write(2): the bytes written, or -1 with errno set.
  virtual ssize_t Write(int fd, const void* data, std::size_t size) = 0;
  /// As fsync(2): 0, or -1 with errno set.
  virtual int Sync(int fd) = 0;
};

/// write(2) and fsync(2) themselves.
Disk& SystemDisk() noexcept;

/// Makes `path` a file that holds exactly `content`. The content is written to a new file in
/// the same folder (a hidden name of its own, made with O_EXCL), flushed to the disk, and then
/// renamed over `path`: until then any file at `path` stays as it was. A new file gets mode 0666
/// less the umask; a file replaced keeps its permission bits. When `path` is a symbolic link
/// (or a chain of them), the file it leads to is the one replaced and the link stays.
/// @return 0, or the errno value of the step that failed (ENOSPC, EACCES, EROFS,
/// ENAMETOOLONG, EISDIR, ...); on failure the new file is gone again and `path` untouched.
/// errno is left as it was.
int ReplaceFile(const std::string& path, std::string_view content, Disk& disk = SystemDisk());

}  // namespace qlx::saving

#endif  // QLX_SAVING_REPLACE_FILE_H_
