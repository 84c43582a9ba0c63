// The loader: a data file into the store, and the check of a data file's header that the driver
// makes before the work.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "arith16.h"
#include "h_driver.h"
#include "h_fmtstr.h"
#include "h_main.h"
#include "h_mem.h"
#include "h_settings.h"

// Kept until exit: the store keeps the last data file after the test phase, and a fatal error
// leaves whatever it holds; the system takes it back when the program ends. Everything in it
// stays reachable through this array, so the leak check does not count it.
lpList CharData[256];
INT32 num_bytes = 0;

namespace harness_driver {

const char* current_file_name = "";
std::size_t current_file_name_length = 0;

}  // namespace harness_driver

namespace {

using harness_driver::current_file_name;
using harness_driver::current_file_name_length;
using harness_driver::FileHandle;
using harness_driver::FileId;
using harness_driver::format_message;

// The data file is read word by word through a buffer of our own, so that the parse walks the
// file once without a library call per word.

struct WordReader {
  std::FILE* file = nullptr;
  unsigned char buf[1 << 16];
  std::size_t pos = 0;
  std::size_t len = 0;
  bool odd_byte_at_end = false;  // the file ended one byte into a word
};

WordReader reader;

bool refill() {
  const std::size_t left = reader.len - reader.pos;
  std::memmove(reader.buf, reader.buf + reader.pos, left);
  reader.pos = 0;
  reader.len = left;
  while (reader.len < 2) {
    const std::size_t got = std::fread(reader.buf + reader.len, 1, sizeof reader.buf - reader.len, reader.file);
    if (got == 0) break;
    reader.len += got;
  }
  reader.odd_byte_at_end = reader.len == 1;
  return reader.len >= 2;
}

// Reads the next big-endian word; false at the end of the data (or on a read error, which the
// caller tells apart through the stream's indicators).
inline bool GetWord(INT16& word) {
  if (reader.len - reader.pos < 2 && !refill()) return false;
  word = static_cast<INT16>(static_cast<WORD>((reader.buf[reader.pos] << 8) | reader.buf[reader.pos + 1]));
  reader.pos += 2;
  num_bytes = static_cast<INT32>(static_cast<UINT32>(num_bytes) + 2u);
  return true;
}

// Reads one delta word as its two signed bytes.
inline bool GetDelta(int& dx, int& dy) {
  if (reader.len - reader.pos < 2 && !refill()) return false;
  // A delta is a signed byte of the file: the sign is meant.
  dx = static_cast<signed char>(reader.buf[reader.pos]);      // NOLINT(bugprone-signed-char-misuse)
  dy = static_cast<signed char>(reader.buf[reader.pos + 1]);  // NOLINT(bugprone-signed-char-misuse)
  reader.pos += 2;
  num_bytes = static_cast<INT32>(static_cast<UINT32>(num_bytes) + 2u);
  return true;
}

void free_instance_list(lpList list) {
  for (INT32 i = 0; i < list->num_items; ++i) {
    lpList gesture = list_at(list, i);
    if (gesture != nullptr) free_gesture(gesture);
  }
  mem_Free(list);
}

enum class ParseEnd { COMPLETE, INSIDE_HEADER, INSIDE_RECORD };

[[noreturn]] void negative_count(const char* field, INT16 value, INT32 position) {
  FatalError(format_message("\n***Negative %s %d at byte %ld of data file %s!\n", field, value,
                            static_cast<long>(position), current_file_name)
                 .c_str());
}

// Reads a count field that must not be negative; false at the end of the data.
bool GetCount(const char* field, INT16& count) {
  const INT32 position = num_bytes;
  if (!GetWord(count)) return false;
  if (count < 0) negative_count(field, count, position);
  return true;
}

bool ReadHeader() {
  INT16 word;
  if (!GetWord(word)) return false;
  if (word != 0x2121) FatalError("***Header format error!***");
  INT16 header_size;
  if (!GetWord(header_size)) return false;
  if (header_size % 2 != 0) FatalError("***Header format error #2!***");
  if (!GetWord(word) || !GetWord(word)) return false;  // version major and minor, not interpreted
  for (int k = header_size / 2 - 3; k > 0; --k) {
    if (!GetWord(word)) return false;
  }
  return true;
}

// Reads one stroke of |num_pts| points after its count; null at the end of the data.
lpList ReadStroke(INT16 num_pts) {
  INT16 x;
  INT16 y;
  if (!GetWord(x) || !GetWord(y)) return nullptr;
  lpList stroke = alloc_list(num_pts);
  VHPoint pt{y, x};
  if (num_pts > 0) point_at(stroke, 0) = pt;
  for (INT32 k = 1; k < num_pts; ++k) {
    int dx;
    int dy;
    if (!GetDelta(dx, dy)) {
      mem_Free(stroke);
      return nullptr;
    }
    pt.h = add16(pt.h, dx);
    pt.v = add16(pt.v, dy);
    point_at(stroke, k) = pt;
  }
  return stroke;
}

// Reads one gesture of |num_strokes| strokes after its count; null at the end of the data.
lpList ReadGesture(INT16 num_strokes) {
  lpList gesture = alloc_list(num_strokes);
  for (INT32 s = 0; s < num_strokes; ++s) {
    const INT32 position = num_bytes;
    INT16 num_pts;
    lpList stroke = nullptr;
    if (GetWord(num_pts)) {
      if (num_pts < 0) {
        free_gesture(gesture, s);
        negative_count("num_pts", num_pts, position);
      }
      stroke = ReadStroke(num_pts);
    }
    if (stroke == nullptr) {
      free_gesture(gesture, s);
      return nullptr;
    }
    gesture->items[s].ptr = stroke;
  }
  return gesture;
}

ParseEnd ParseDataFormat() {
  if (!ReadHeader()) return ParseEnd::INSIDE_HEADER;
  for (;;) {
    INT16 char_code;
    INT16 num_protos;
    if (!GetCount("char_code", char_code)) {
      return reader.odd_byte_at_end ? ParseEnd::INSIDE_RECORD : ParseEnd::COMPLETE;
    }
    if (!GetCount("num_protos", num_protos)) return ParseEnd::INSIDE_RECORD;

    if (char_code >= 33 && char_code <= 126) {
      std::printf(" <%c>", char_code);
    } else {
      std::printf(" <c=%d>", char_code);
    }

    const int which = char_code >= 256 ? 1 : char_code;
    lpList instances = alloc_list(num_protos);
    for (INT32 i = 0; i < num_protos; ++i) instances->items[i].ptr = nullptr;
    if (CharData[which] != nullptr) free_instance_list(CharData[which]);
    CharData[which] = instances;

    for (INT32 i = 0; i < num_protos; ++i) {
      INT16 num_strokes;
      if (!GetCount("num_strokes", num_strokes)) return ParseEnd::INSIDE_RECORD;
      // An empty instance carries no stroke data. Version 1.0 keeps it as a gesture without
      // strokes; version 1.1 leaves its slot empty, and the loops report it as skipped.
      if constexpr (!HARNESS.keep_empty_instances) {
        if (num_strokes == 0) continue;
      }
      lpList gesture = ReadGesture(num_strokes);
      if (gesture == nullptr) return ParseEnd::INSIDE_RECORD;
      instances->items[i].ptr = gesture;
    }
  }
}

// Opens |file_name| for reading when it is a regular file or a directory (which then fails to
// read); nullptr otherwise. A FIFO, a socket or a device is no data file: opened without the
// non-blocking flag, a FIFO without a writer would hold the run for ever. The check is made on the
// open file, so a name replaced between the check and the load is checked again.
std::FILE* open_regular_file(const char* file_name) {
  const int fd = open(file_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) || flags < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  return file;
}

// Opens a data file for loading or checking; ends the run when it cannot be opened.
std::FILE* open_data_file(const char* file_name) {
  std::FILE* file = open_regular_file(file_name);
  if (file == nullptr) {
    if constexpr (HARNESS.plain_file_messages) {
      FatalError("Could not open datafile for reading.");
    } else {
      FatalError(FmtStr("\n***File %s not found!\n", file_name));
    }
  }
  return file;
}

void start_reading(std::FILE* file, const char* file_name) {
  num_bytes = 0;
  reader.file = file;
  reader.pos = reader.len = 0;
  reader.odd_byte_at_end = false;
  current_file_name = file_name;
  current_file_name_length = std::strlen(file_name);
}

[[noreturn]] void data_read_failed() {
  if constexpr (HARNESS.plain_file_messages) {
    FatalError("Error reading data file!");
  } else {
    FatalError(FmtStr("\n***Err reading file at loc %ld!", num_bytes));
  }
}

}  // namespace

// Opens |file_name| and reads its header as loading it does, so that a file that would end the
// run ends it before the first training sample, with the message it gets when it is loaded.
FileId harness_driver::CheckDataFile(const char* file_name) {
  const FileHandle file(open_data_file(file_name));
  start_reading(file.get(), file_name);
  ReadHeader();
  if (std::ferror(file.get())) data_read_failed();
  reader.file = nullptr;
  num_bytes = 0;
  current_file_name = "";  // the caller's name does not outlive the check
  current_file_name_length = 0;
  struct stat st {};
  FileId id;
  if (fstat(fileno(file.get()), &st) == 0) id = FileId{st.st_dev, st.st_ino};
  return id;
}

void FreeMemStructures() {
  for (lpList& entry : CharData) {
    if (entry == nullptr) continue;
    free_instance_list(entry);
    entry = nullptr;
  }
}

void ReadDataIntoMemory(const char* file_name) {
  std::printf("\nReading datafile into memory...");
  const FileHandle data_file(open_data_file(file_name));
  FreeMemStructures();
  start_reading(data_file.get(), file_name);

  const ParseEnd how = ParseDataFormat();
  if (std::ferror(data_file.get())) data_read_failed();
  if (how != ParseEnd::COMPLETE) {
    const long end_byte = static_cast<long>(num_bytes) + (reader.odd_byte_at_end ? 1 : 0);
    std::fprintf(stderr, "\n***Warning: data file %s ends inside %s at byte %ld!", file_name,
                 how == ParseEnd::INSIDE_HEADER ? "its header" : "a record", end_byte);
  }
  reader.file = nullptr;
}
