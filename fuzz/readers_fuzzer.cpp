// The two readers of the data file on the same bytes: the programs' loader (ReadDataIntoMemory of
// one harness variant) and gesturetool's reader (gesture::walk, behind dump, stats and render).
// Both must come to the same verdict (complete; cut short inside the header or a record, with
// the programs' warning; or the same fatal error at the same byte) and the programs' store must
// hold exactly what gesturetool's records say it holds: per slot, the last record of that slot,
// its complete instances in their columns, and null where an instance was cut off (or, in
// version 1.1, was empty).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "datafile.h"
#include "exit_status.h"
#include "fatal_exit.h"
#include "fuzz_support.h"
#include "h_main.h"

namespace {

std::string data_path;
int captured_fd = -1;  // takes the error stream while the loader runs
int saved_stderr = -1;

[[noreturn]] void mismatch(const std::string& what) {
  dup2(saved_stderr, 2);
  std::fprintf(stderr, "\nreaders disagree: %s\n", what.c_str());
  std::abort();
}

// What a reader concluded about a file.
struct Verdict {
  enum Kind { COMPLETE, CUT_IN_HEADER, CUT_IN_RECORD, FATAL } kind = COMPLETE;
  long byte = -1;     // FATAL: where the offending field starts
  std::string field;  // FATAL: "signature", "header_size" or the negative count's name
  long value = 0;     // FATAL on a negative count: its value

  std::string text() const {
    static const char* const names[] = {"complete", "cut in the header", "cut in a record", "fatal"};
    std::string s = names[kind];
    if (kind == FATAL) s += " on " + field + " " + std::to_string(value) + " at byte " + std::to_string(byte);
    return s;
  }
  bool operator==(const Verdict&) const = default;
};

// The programs' verdict, from what the loader wrote to the error stream and how it ended.
Verdict loader_verdict(const std::string& err, bool fatal, std::size_t file_size) {
  Verdict v;
  if (fatal) {
    v.kind = Verdict::FATAL;
    char field[32];
    long value = 0;
    long byte = 0;
    const std::size_t at = err.find("***Negative ");
    if (err.find("***Header format error!***") != std::string::npos) {
      v.field = "signature", v.byte = 0;
    } else if (err.find("***Header format error #2!***") != std::string::npos) {
      v.field = "header_size", v.byte = 2;
    } else if (at != std::string::npos &&
               std::sscanf(err.c_str() + at, "***Negative %31s %ld at byte %ld ", field, &value, &byte) == 3) {
      v.field = field, v.value = value, v.byte = byte;
    } else {
      mismatch("unexpected fatal error from the loader: " + err);
    }
    return v;
  }
  if (err.empty()) return v;
  const std::size_t at = err.find(" at byte ");
  const bool header = err.find(" ends inside its header") != std::string::npos;
  if (at == std::string::npos || (!header && err.find(" ends inside a record") == std::string::npos))
    mismatch("unexpected message from the loader: " + err);
  // The warning names the byte where the file ends.
  if (std::strtol(err.c_str() + at + 9, nullptr, 10) != static_cast<long>(file_size))
    mismatch("the loader's warning names another end than byte " + std::to_string(file_size) + ": " + err);
  v.kind = header ? Verdict::CUT_IN_HEADER : Verdict::CUT_IN_RECORD;
  return v;
}

Verdict reader_verdict(const std::optional<gesture::Damage>& damage) {
  Verdict v;
  if (!damage) return v;
  const std::string& what = damage->what;
  if (!damage->fatal) {
    v.kind = what.starts_with("file ends inside the header") ? Verdict::CUT_IN_HEADER : Verdict::CUT_IN_RECORD;
    if (!what.starts_with("file ends inside ")) mismatch("a cut that is no end of the file: " + what);
    return v;
  }
  v.kind = Verdict::FATAL;
  v.byte = static_cast<long>(damage->byte);
  if (what.starts_with("bad signature ")) {
    v.field = "signature";
  } else if (what.starts_with("odd header_size ")) {
    v.field = "header_size";
  } else {
    char field[32];
    long value = 0;
    if (std::sscanf(what.c_str(), "negative %31s %ld ", field, &value) != 2) mismatch("unknown fatal damage: " + what);
    v.field = field, v.value = value;
  }
  return v;
}

// The programs' store as gesturetool's reader sees it, built from the parts walk() reports.
struct Instance {
  bool present = false;  // a complete gesture is stored in the slot
  std::vector<std::vector<gesture::Point>> strokes;
};
struct Slot {
  bool present = false;
  std::vector<Instance> instances;
};

class StoreModel : public gesture::Visitor {
 public:
  Slot slots[256];

  void record(std::size_t, int code, int num_protos) override {
    current_ = &slots[gesture::store_slot(code)];
    *current_ = Slot{true, std::vector<Instance>(static_cast<std::size_t>(num_protos))};
  }
  void instance(int column, int num_strokes) override {
    instance_ = &current_->instances[static_cast<std::size_t>(column - 1)];
    wanted_ = num_strokes;
    pending_.clear();
    if (num_strokes == 0) instance_->present = harness_keeps_empty_instances();
  }
  void stroke(int, int num_pts, std::span<const gesture::Point> stored) override {
    pending_.emplace_back();
    if (num_pts > 0) pending_.back().assign(stored.begin(), stored.end());
    if (static_cast<int>(pending_.size()) == wanted_) *instance_ = Instance{true, std::move(pending_)};
  }

 private:
  Slot* current_ = nullptr;
  Instance* instance_ = nullptr;
  int wanted_ = 0;
  std::vector<std::vector<gesture::Point>> pending_;
};

void compare_store(const StoreModel& model) {
  for (int c = 0; c < 256; ++c) {
    const Slot& want = model.slots[c];
    const lpList got = CharData[c];
    const std::string where = "slot " + std::to_string(c);
    if (want.present != (got != nullptr)) mismatch(where + (want.present ? " missing in" : " only in") + " the store");
    if (got == nullptr) continue;
    if (static_cast<std::size_t>(got->num_items) != want.instances.size())
      mismatch(where + ": " + std::to_string(got->num_items) + " instances in the store, " +
               std::to_string(want.instances.size()) + " read");
    for (std::size_t i = 0; i < want.instances.size(); ++i) {
      const Instance& wi = want.instances[i];
      const lpList gi = list_at(got, static_cast<int>(i));
      const std::string inst = where + " instance " + std::to_string(i + 1);
      if (wi.present != (gi != nullptr)) mismatch(inst + (wi.present ? " missing in" : " only in") + " the store");
      if (gi == nullptr) continue;
      if (static_cast<std::size_t>(gi->num_items) != wi.strokes.size()) mismatch(inst + ": stroke counts differ");
      for (std::size_t s = 0; s < wi.strokes.size(); ++s) {
        const lpList gs = list_at(gi, static_cast<int>(s));
        const auto& ws = wi.strokes[s];
        if (static_cast<std::size_t>(gs->num_items) != ws.size()) mismatch(inst + ": point counts differ");
        for (std::size_t k = 0; k < ws.size(); ++k) {
          const VHPoint& p = point_at(gs, static_cast<int>(k));
          if (p.h != ws[k].x || p.v != ws[k].y) mismatch(inst + " stroke " + std::to_string(s + 1) + ": points differ");
        }
      }
    }
  }
}

// Runs the loader on the file with the error stream going to |captured_fd|; returns what it wrote.
std::string load(bool& fatal) {
  ftruncate(captured_fd, 0);
  lseek(captured_fd, 0, SEEK_SET);
  std::fflush(stderr);
  dup2(captured_fd, 2);
  fatal = false;
  try {
    ReadDataIntoMemory(data_path.c_str());
  } catch (const FatalExit& e) {
    check_fatal_exit(e.status, EXIT_FATAL);
    fatal = true;
  }
  std::fflush(stderr);
  dup2(saved_stderr, 2);
  std::string err;
  char buf[4096];
  ssize_t n;
  for (off_t at = 0; (n = pread(captured_fd, buf, sizeof buf, at)) > 0; at += n) err.append(buf, static_cast<std::size_t>(n));
  return err;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_init();
  catch_fatal_exits();
  data_path = scratch_file("data.dat");
  const std::string err_path = scratch_file("stderr.txt");
  captured_fd = open(err_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  saved_stderr = dup(2);
  if (captured_fd < 0 || saved_stderr < 0) {
    std::perror(err_path.c_str());
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_write_file(data_path, data, size);
  bool fatal = false;
  const std::string err = load(fatal);
  const Verdict programs = loader_verdict(err, fatal, size);

  StoreModel model;
  const auto damage = gesture::walk(std::span(data, size), model);
  const Verdict reader = reader_verdict(damage);
  if (!(programs == reader)) mismatch("the programs: " + programs.text() + "; gesturetool: " + reader.text());
  compare_store(model);
  FreeMemStructures();
  return 0;
}
