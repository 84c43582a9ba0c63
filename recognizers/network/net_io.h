// File access of the network's work files (scratch file, weight files, saved network, statistics).
//
// Every open, read, write, rename and delete of those files goes through |net_io|, so that a test
// can make a write stop after N bytes or a read fall short without a real full disk.
#pragma once

#include <cstddef>

/// The low-level operations; the default set calls the system. Results follow the system calls:
/// a handle or -1, a byte count or -1, 0 or -1.
struct NetIo {
  int (*open_read)(const char* name);  ///< read-only, untranslated
  int (*create)(const char* name);     ///< a new file in place of any at |name| (a symlink is removed,
                                       ///< not followed), write access, mode 0666 before umask
  long (*read)(int fd, void* buf, std::size_t n);
  long (*write)(int fd, const void* buf, std::size_t n);
  int (*close)(int fd);
  long (*size)(int fd);                             ///< length of the open file in bytes, -1 when unknown
  int (*rename)(const char* from, const char* to);  ///< replaces |to| atomically
  int (*remove)(const char* name);
};

extern NetIo net_io;
/// The system's operations, to restore |net_io| after a test replaced some of them.
extern const NetIo NET_IO_SYSTEM;

/// Reads exactly |n| bytes (retrying interrupted and partial reads); false on a short read.
bool read_fully(int fd, void* buf, std::size_t n);
/// Reads up to |n| bytes (retrying interrupted and partial reads), fewer only when the file ends or
/// a read fails; returns how many were read.
std::size_t read_upto(int fd, void* buf, std::size_t n);
/// Writes exactly |n| bytes (retrying interrupted and partial writes); false when any fall short,
/// with the result of the write that failed (0 or -1) in *|failed_result| when given and its errno
/// left in errno (0 for a write that moved nothing without an error).
bool write_fully(int fd, const void* buf, std::size_t n, long* failed_result = nullptr);

/// Bytes moved per system call by the chunked streams: a weight file of 1.4 MB takes 44 reads.
constexpr std::size_t NET_IO_CHUNK = 32768;

/// A file read in chunks; records are taken from the chunk buffer.
struct ChunkReader {
  int fd = -1;
  std::size_t pos = 0;
  std::size_t len = 0;
  unsigned char data[NET_IO_CHUNK];
};
/// Opens |name| for |reader|; false when it cannot be opened.
bool reader_open(ChunkReader& reader, const char* name);
/// Copies the next |n| bytes to |buf|; false when the file ends or a read fails first.
bool reader_take(ChunkReader& reader, void* buf, std::size_t n);
void reader_close(ChunkReader& reader);

/// A file written in chunks; every write's result is checked when the chunk goes out.
struct ChunkWriter {
  int fd = -1;
  bool failed = false;  ///< a write (or the create) fell short; the file is incomplete
  int error = 0;        ///< errno of the create, write or close that failed (0: none, or a write of 0)
  std::size_t len = 0;
  unsigned char data[NET_IO_CHUNK];
};
/// Creates |name| anew through net_io.create for |writer|; false when it cannot be created.
bool writer_create(ChunkWriter& writer, const char* name);
/// Appends |n| bytes; false once any write has fallen short.
bool writer_put(ChunkWriter& writer, const void* buf, std::size_t n);
/// Writes what is buffered and closes the file; true when every byte reached it.
bool writer_close(ChunkWriter& writer);

/// Takes an exclusive lock on |name| (created when absent, never changed) for as long as the
/// process lives, or until the next call releases it: 1 when taken, 0 when another process holds
/// it, -1 when the file cannot be opened (errno says why).
int lock_file(const char* name);

/// True when |error| (an errno) says the file system has no room: no space, no quota, or a file
/// larger than the process may write. A weight file or saved network that cannot be written for
/// this reason cannot be written at all, so the run ends.
bool no_room(int error);
