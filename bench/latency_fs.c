/*
 * latency_fs: a read-only pass-through FUSE file system that waits a fixed delay in every
 * operation, to time listings on a drive where every request waits for an answer (a network
 * share, sshfs, a cloud mount) on a machine that has none.
 *
 *   latency_fs [--delay=MICROSECONDS] [--readdirplus=off|on|auto] [--timeout=SECONDS]
 *              SOURCE MOUNTPOINT [FUSE options]
 *
 * Each request the kernel sends (lookup, getattr, readlink, opendir, readdir, releasedir,
 * open, read, flush, release, statfs, access, getxattr, listxattr) waits --delay microseconds
 * on its own worker thread before it is answered, so that requests in flight overlap as they
 * would on a network. It runs with up to 64 workers unless `-o max_threads=N` says otherwise
 * (libfuse's own default is 10, few enough to become the limit).
 *
 * What the kernel may keep, it keeps as a network file system would: names and statuses for
 * --timeout seconds (1 by default; NFS keeps them 3 to 60), folder contents and file data not
 * at all. Mount it afresh for every timed run so that nothing is cached from an earlier one.
 *
 * Directory reads give each entry's kind and inode number, as NFS, SMB and sshfs do. With
 * --readdirplus=on every directory read also carries each entry's full status (one request for
 * the listing and the statuses, as NFS's READDIRPLUS); "auto" lets the kernel choose; "off"
 * (the default) answers names and kinds only, so each status is a request of its own.
 *
 * Symbolic links are passed as links: the kernel follows them itself through readlink. A link
 * whose absolute target lies inside SOURCE is answered with the same place under MOUNTPOINT, so
 * that a tree whose links name its own absolute paths (bench/make_tree's) is walked through the
 * mount when links are followed, as it is walked on the source.
 *
 * Build: cc -O2 -Wall latency_fs.c $(pkg-config --cflags --libs fuse3) -o latency_fs
 * Stop:  fusermount3 -u MOUNTPOINT
 */
#define FUSE_USE_VERSION 35
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

struct options {
  unsigned delay_us;
  const char *readdirplus;
  double timeout;
  int help;
};

static struct options options = {.delay_us = 0, .readdirplus = NULL, .timeout = 1.0, .help = 0};

/* The source folder, opened once: every request names its path relative to it. */
static int source_fd = -1;
static char source_path[PATH_MAX];
static size_t source_length;
static char mount_path[PATH_MAX];

#define OPTION(template, field) \
  { template, offsetof(struct options, field), 1 }
static const struct fuse_opt option_spec[] = {
    OPTION("--delay=%u", delay_us),   OPTION("--readdirplus=%s", readdirplus),
    OPTION("--timeout=%lf", timeout), OPTION("-h", help),
    OPTION("--help", help),           FUSE_OPT_END};

/* Every request waits here first. */
static void wait_delay(void) {
  if (options.delay_us == 0) return;
  struct timespec left = {.tv_sec = options.delay_us / 1000000,
                          .tv_nsec = (long)(options.delay_us % 1000000) * 1000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

/* The path the kernel names ("/", "/a/b") relative to the source folder. */
static const char *relative(const char *path) {
  while (*path == '/') ++path;
  return *path ? path : ".";
}

/* The source's absolute path for the calls that have no *at form (the extended attributes). */
static int absolute(const char *path, char *out, size_t size) {
  int n = snprintf(out, size, "%s%s", source_path, strcmp(path, "/") == 0 ? "" : path);
  return n < 0 || (size_t)n >= size ? -ENAMETOOLONG : 0;
}

static void *latency_init(struct fuse_conn_info *conn, struct fuse_config *cfg) {
  /* The source's inode numbers, so that the tools' cycle guards see the tree they would see on
   * the source. */
  cfg->use_ino = 1;
  cfg->readdir_ino = 1;
  cfg->entry_timeout = options.timeout;
  cfg->attr_timeout = options.timeout;
  cfg->negative_timeout = options.timeout;
  cfg->kernel_cache = 0;
  cfg->auto_cache = 0;
  /* A network file system answers lookups and directory reads in one folder side by side;
   * without this the kernel sends them one at a time per folder. */
  if (conn->capable & FUSE_CAP_PARALLEL_DIROPS) conn->want |= FUSE_CAP_PARALLEL_DIROPS;
  const char *plus = options.readdirplus ? options.readdirplus : "off";
  if (strcmp(plus, "off") == 0) {
    conn->want &= ~(FUSE_CAP_READDIRPLUS | FUSE_CAP_READDIRPLUS_AUTO);
  } else if (conn->capable & FUSE_CAP_READDIRPLUS) {
    conn->want |= FUSE_CAP_READDIRPLUS;
    if (strcmp(plus, "auto") == 0)
      conn->want |= FUSE_CAP_READDIRPLUS_AUTO;
    else
      conn->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
  } else {
    fprintf(stderr, "latency_fs: the kernel offers no readdirplus\n");
  }
  return NULL;
}

/*
 * The target of the link `name` in the folder `dir`, an absolute one inside the source moved
 * under the mount point, in `out`. Returns its length, or -errno.
 */
static int link_target(int dir, const char *name, char *out, size_t size) {
  char target[PATH_MAX];
  ssize_t n = readlinkat(dir, name, target, sizeof target - 1);
  if (n < 0) return -errno;
  target[n] = '\0';
  int m;
  if (target[0] == '/' && strncmp(target, source_path, source_length) == 0 &&
      (target[source_length] == '/' || target[source_length] == '\0'))
    m = snprintf(out, size, "%s%s", mount_path, target + source_length);
  else
    m = snprintf(out, size, "%s", target);
  return m < 0 || (size_t)m >= size ? -ENAMETOOLONG : m;
}

/* A link's size is the length of its target as readlink answers it, moved or not: tools size
 * their buffer by it. */
static void link_size(int dir, const char *name, struct stat *st) {
  if (!S_ISLNK(st->st_mode)) return;
  char target[PATH_MAX];
  int length = link_target(dir, name, target, sizeof target);
  if (length >= 0) st->st_size = length;
}

static int latency_getattr(const char *path, struct stat *st, struct fuse_file_info *fi) {
  wait_delay();
  /* A handle comes with the request only for open files (the kernel asks so for regular files
   * alone), and the path only when the file still has one. */
  int result =
      path ? fstatat(source_fd, relative(path), st, AT_SYMLINK_NOFOLLOW) : fstat((int)fi->fh, st);
  if (result != 0) return -errno;
  if (path) link_size(source_fd, relative(path), st);
  return 0;
}

static int latency_readlink(const char *path, char *buf, size_t size) {
  wait_delay();
  if (size == 0) return -EINVAL;
  char target[PATH_MAX];
  int length = link_target(source_fd, relative(path), target, sizeof target);
  if (length < 0) return length;
  /* readlink's answer is cut to the buffer and ends in a zero byte. */
  snprintf(buf, size, "%s", target);
  return 0;
}

static int latency_open(const char *path, struct fuse_file_info *fi) {
  wait_delay();
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  int fd = openat(source_fd, relative(path), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  return 0;
}

static int latency_read(const char *path, char *buf, size_t size, off_t offset,
                        struct fuse_file_info *fi) {
  (void)path;
  wait_delay();
  ssize_t n = pread((int)fi->fh, buf, size, offset);
  return n < 0 ? -errno : (int)n;
}

static int latency_flush(const char *path, struct fuse_file_info *fi) {
  (void)path;
  (void)fi;
  wait_delay();
  return 0;
}

static int latency_release(const char *path, struct fuse_file_info *fi) {
  (void)path;
  wait_delay();
  close((int)fi->fh);
  return 0;
}

static int latency_statfs(const char *path, struct statvfs *st) {
  (void)path;
  wait_delay();
  return fstatvfs(source_fd, st) == 0 ? 0 : -errno;
}

static int latency_access(const char *path, int mask) {
  wait_delay();
  if (mask & W_OK) return -EROFS;
  return faccessat(source_fd, relative(path), mask, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int latency_getxattr(const char *path, const char *name, char *value, size_t size) {
  wait_delay();
  char full[PATH_MAX];
  int error = absolute(path, full, sizeof full);
  if (error) return error;
  ssize_t n = lgetxattr(full, name, value, size);
  return n < 0 ? -errno : (int)n;
}

static int latency_listxattr(const char *path, char *list, size_t size) {
  wait_delay();
  char full[PATH_MAX];
  int error = absolute(path, full, sizeof full);
  if (error) return error;
  ssize_t n = llistxattr(full, list, size);
  return n < 0 ? -errno : (int)n;
}

static int latency_opendir(const char *path, struct fuse_file_info *fi) {
  wait_delay();
  int fd = openat(source_fd, relative(path), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -errno;
  DIR *dir = fdopendir(fd);
  if (!dir) {
    int error = errno;
    close(fd);
    return -error;
  }
  fi->fh = (uint64_t)(uintptr_t)dir;
  return 0;
}

/*
 * Answers from the offset the kernel asks for, one buffer at a time, each entry with its next
 * offset: so every directory read the kernel sends is a request that waits, as each READDIR of
 * a network file system is, rather than one read of the whole folder kept in libfuse's memory.
 */
static int latency_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset,
                           struct fuse_file_info *fi, enum fuse_readdir_flags flags) {
  (void)path;
  wait_delay();
  DIR *dir = (DIR *)(uintptr_t)fi->fh;
  if (offset != telldir(dir)) seekdir(dir, offset);
  for (;;) {
    off_t before = telldir(dir);
    errno = 0;
    struct dirent *entry = readdir(dir);
    if (!entry) return errno ? -errno : 0;
    struct stat st;
    memset(&st, 0, sizeof st);
    enum fuse_fill_dir_flags fill_flags = 0;
    if ((flags & FUSE_READDIR_PLUS) &&
        fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      link_size(dirfd(dir), entry->d_name, &st);
      fill_flags = FUSE_FILL_DIR_PLUS;
    } else {
      st.st_ino = entry->d_ino;
      st.st_mode = entry->d_type == DT_UNKNOWN ? 0 : DTTOIF(entry->d_type);
    }
    if (fill(buf, entry->d_name, &st, telldir(dir), fill_flags)) {
      /* The buffer is full: this entry comes first in the next read. */
      seekdir(dir, before);
      return 0;
    }
  }
}

static int latency_releasedir(const char *path, struct fuse_file_info *fi) {
  (void)path;
  wait_delay();
  closedir((DIR *)(uintptr_t)fi->fh);
  return 0;
}

static const struct fuse_operations operations = {
    .init = latency_init,
    .getattr = latency_getattr,
    .readlink = latency_readlink,
    .open = latency_open,
    .read = latency_read,
    .flush = latency_flush,
    .release = latency_release,
    .statfs = latency_statfs,
    .access = latency_access,
    .getxattr = latency_getxattr,
    .listxattr = latency_listxattr,
    .opendir = latency_opendir,
    .readdir = latency_readdir,
    .releasedir = latency_releasedir,
};

/*
 * The first argument that is not an option is SOURCE, taken out here; the second, MOUNTPOINT,
 * is noted (links are answered under it) and left to libfuse with the rest.
 */
static int take_paths(void *data, const char *arg, int key, struct fuse_args *args) {
  (void)data;
  (void)args;
  if (key == FUSE_OPT_KEY_NONOPT && source_path[0] == '\0') {
    if (!realpath(arg, source_path)) {
      fprintf(stderr, "latency_fs: %s: %s\n", arg, strerror(errno));
      exit(1);
    }
    return 0;
  }
  if (key == FUSE_OPT_KEY_NONOPT && mount_path[0] == '\0') {
    if (!realpath(arg, mount_path)) {
      fprintf(stderr, "latency_fs: %s: %s\n", arg, strerror(errno));
      exit(1);
    }
  }
  return 1;
}

int main(int argc, char *argv[]) {
  struct fuse_args args = FUSE_ARGS_INIT(0, NULL);
  /* Defaults before the caller's arguments, so that the caller's own -o wins. Workers once
   * started stay (max_idle_threads), which also spares libfuse 3.14's warning about its own
   * default. */
  fuse_opt_add_arg(&args, argv[0]);
  fuse_opt_add_arg(&args,
                   "-oro,max_threads=64,max_idle_threads=64,fsname=latency_fs,subtype=latency_fs");
  for (int i = 1; i < argc; ++i) fuse_opt_add_arg(&args, argv[i]);
  if (fuse_opt_parse(&args, &options, option_spec, take_paths) != 0) return 1;
  if (options.help || source_path[0] == '\0' || mount_path[0] == '\0') {
    fprintf(options.help ? stdout : stderr,
            "usage: %s [--delay=MICROSECONDS] [--readdirplus=off|on|auto] [--timeout=SECONDS] "
            "SOURCE MOUNTPOINT [FUSE options, e.g. -f -o max_threads=64]\n",
            argv[0]);
    return options.help ? 0 : 2;
  }
  if (options.readdirplus && strcmp(options.readdirplus, "off") != 0 &&
      strcmp(options.readdirplus, "on") != 0 && strcmp(options.readdirplus, "auto") != 0) {
    fprintf(stderr, "latency_fs: --readdirplus is off, on or auto\n");
    return 2;
  }
  source_length = strlen(source_path);
  if (source_length == 1) source_length = 0; /* "/": every absolute target lies inside */
  source_fd = open(source_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (source_fd < 0) {
    fprintf(stderr, "latency_fs: %s: %s\n", source_path, strerror(errno));
    return 1;
  }
  /* Sleeps end when asked, not up to 50 us later (the default slack); the workers inherit it. */
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  int result = fuse_main(args.argc, args.argv, &operations, NULL);
  fuse_opt_free_args(&args);
  return result;
}
