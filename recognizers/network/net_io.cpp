/*
 * Moves the work files' bytes through a replaceable table of operations, and adds retrying
 * transfers, chunk buffers and a process lock on top. The reader refills its buffer when it runs
 * dry; the writer sends a chunk when it is full and the rest on close. A writer's first failure
 * sticks until the next create, so callers may put many records and check only the result of the
 * close. The lock calls the system directly, not through the table.
 */
#include "net_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

int sys_open_read(const char* name) { return ::open(name, O_RDONLY); }
// A work file has a fixed name in a directory others may write into: whatever stands at the name
// (a symlink planted to a user's file, say) is removed, and the file is made new, never opened
// through a link. What cannot be removed (a directory) is reported with the reason the removal
// failed, as an open of it would.
int sys_create(const char* name) {
  const int removed = ::unlink(name);
  // Saved at once because the open below may overwrite errno.
  const int unlink_error = errno;
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  // A directory at the name makes the open fail with EEXIST, so the removal's error is reported
  // instead. With ENOENT the name was free at the removal and taken since, so EEXIST stands.
  if (fd < 0 && errno == EEXIST && removed != 0 && unlink_error != ENOENT) errno = unlink_error;
  return fd;
}
long sys_read(int fd, void* buf, std::size_t n) { return static_cast<long>(::read(fd, buf, n)); }
long sys_write(int fd, const void* buf, std::size_t n) { return static_cast<long>(::write(fd, buf, n)); }
int sys_close(int fd) { return ::close(fd); }
long sys_size(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<long>(st.st_size) : -1;
}
int sys_rename(const char* from, const char* to) { return std::rename(from, to); }
int sys_remove(const char* name) { return ::unlink(name); }

}  // namespace

const NetIo NET_IO_SYSTEM = {sys_open_read, sys_create, sys_read,   sys_write,
                             sys_close,     sys_size,   sys_rename, sys_remove};
NetIo net_io = NET_IO_SYSTEM;

std::size_t read_upto(int fd, void* buf, std::size_t n) {
  char* p = static_cast<char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    // Cleared so that a replaced read returning -1 without setting errno is not retried forever on
    // an old EINTR.
    errno = 0;
    const long got = net_io.read(fd, p + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool read_fully(int fd, void* buf, std::size_t n) { return read_upto(fd, buf, n) == n; }

bool write_fully(int fd, const void* buf, std::size_t n, long* failed_result) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    errno = 0;
    const long put = net_io.write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (failed_result != nullptr) *failed_result = put;
      if (put == 0) errno = 0;
      return false;
    }
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool reader_open(ChunkReader& reader, const char* name) {
  reader.fd = net_io.open_read(name);
  // Drops bytes left over from an earlier file, as the same reader may be opened again.
  reader.pos = reader.len = 0;
  return reader.fd >= 0;
}

bool reader_take(ChunkReader& reader, void* buf, std::size_t n) {
  unsigned char* out = static_cast<unsigned char*>(buf);
  while (n > 0) {
    if (reader.pos == reader.len) {
      if (reader.fd < 0) return false;
      errno = 0;
      const long got = net_io.read(reader.fd, reader.data, NET_IO_CHUNK);
      if (got < 0 && errno == EINTR) continue;
      // Bytes already copied stay in the caller's buffer, so its contents count only on true.
      if (got <= 0) return false;
      reader.pos = 0;
      reader.len = static_cast<std::size_t>(got);
    }
    std::size_t part = reader.len - reader.pos;
    if (part > n) part = n;
    std::memcpy(out, reader.data + reader.pos, part);
    reader.pos += part;
    out += part;
    n -= part;
  }
  return true;
}

void reader_close(ChunkReader& reader) {
  if (reader.fd >= 0) net_io.close(reader.fd);
  reader.fd = -1;
}

bool writer_create(ChunkWriter& writer, const char* name) {
  errno = 0;
  writer.fd = net_io.create(name);
  writer.len = 0;
  writer.failed = writer.fd < 0;
  writer.error = writer.failed ? errno : 0;
  return !writer.failed;
}

namespace {

void writer_flush(ChunkWriter& writer) {
  if (!writer.failed && writer.len > 0 && !write_fully(writer.fd, writer.data, writer.len)) {
    writer.failed = true;
    writer.error = errno;
  }
  // Emptied after a failure too: the unsent bytes are dropped, as the file is already marked
  // incomplete.
  writer.len = 0;
}

}  // namespace

bool writer_put(ChunkWriter& writer, const void* buf, std::size_t n) {
  const unsigned char* in = static_cast<const unsigned char*>(buf);
  while (n > 0 && !writer.failed) {
    // A record may straddle two chunks: with 592-byte records from an empty buffer, 55 fill 32560
    // bytes, the 56th gives 208 to this chunk and 384 to the next.
    std::size_t part = NET_IO_CHUNK - writer.len;
    if (part > n) part = n;
    std::memcpy(writer.data + writer.len, in, part);
    writer.len += part;
    in += part;
    n -= part;
    if (writer.len == NET_IO_CHUNK) writer_flush(writer);
  }
  return !writer.failed;
}

bool writer_close(ChunkWriter& writer) {
  writer_flush(writer);
  // The descriptor is closed even after a failed write, but the first error is kept.
  if (writer.fd >= 0 && net_io.close(writer.fd) != 0 && !writer.failed) {
    writer.failed = true;
    writer.error = errno;
  }
  writer.fd = -1;
  return !writer.failed;
}

int lock_file(const char* name) {
  static int lock_fd = -1;  // kept open: the lock lasts while the descriptor does
  // Closing comes first because flock treats a second open of the same file as a rival, even
  // within one process.
  if (lock_fd >= 0) ::close(lock_fd);
  lock_fd = ::open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock_fd < 0) return -1;
  int taken;
  while ((taken = ::flock(lock_fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (taken == 0) return 1;
  // Kept because the close may change errno.
  const int error = errno;
  ::close(lock_fd);
  lock_fd = -1;
  errno = error;
  return error == EWOULDBLOCK ? 0 : -1;
}

bool no_room(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }
