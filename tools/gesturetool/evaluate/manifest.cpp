/*
 * Gathers what produced an evaluation's figures into one JSON text, then splices that text into
 * the results, renders it as HTML and compares it with another run's. manifest_json builds it from
 * three sources: the plan's recorded data fingerprints, the job files and programs on disk, and
 * the running process itself. The other functions take only that text and parse it again where
 * they need its fields, so its key names are the contract between them. The writer and the readers
 * must therefore change together.
 */
#include "manifest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "build_info.h"
#include "evalcheck.h"
#include "evalrun.h"
#include "evaltables.h"
#include "xml.h"
#include "samples.h"
#include "writerstats.h"

namespace gesture::eval {

namespace {

using nlohmann::json;

// Formats in UTC, so manifests made in different time zones compare by eye; 0 gives
// 1970-01-01T00:00:00Z. That is 20 characters and the terminator, well within the 32-byte buffer.
std::string utc_text(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return b;
}

// Clang defines __GNUC__ as well, so it has to be tested first or it would be reported as g++.
std::string compiler_text() {
#if defined(__clang__)
  return std::string("clang ") + __clang_version__;
#elif defined(__GNUC__)
  return std::string("g++ ") + __VERSION__;
#else
  return "unknown";
#endif
}

// Takes the first "model name" line and stops, since the kernel repeats it for each logical
// processor. Where there is no such line, or the file does not open, the answer is "unknown".
std::string processor_model() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("model name")) {
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(" \t", colon + 1));
    }
  return "unknown";
}

// The words this process was started with, as the kernel keeps them.
json command_line() {
  std::string bytes;
  json words = json::array();
  // A /proc file reports a size of 0 and is read to its end all the same; unreadable, it gives none.
  if (!read_regular_file("/proc/self/cmdline", bytes).empty()) bytes.clear();
  // Each word ends in a NUL, so "a\0\0b\0" gives "a", "" and "b": an empty argument keeps its
  // place.
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Without a closing NUL, end is npos and the huge count makes substr take the rest; the loop
    // must then stop, because end + 1 would wrap to 0.
    const std::size_t end = bytes.find('\0', at);
    words.push_back(bytes.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return words;
}

// Path, size and SHA-256 of the file at `path`; "sha256": null and "error" when it cannot be read.
json file_entry(const std::string& path) {
  json e = {{"path", path}};
  std::string bytes;
  if (std::string error = read_regular_file(path, bytes); !error.empty()) {
    e["sha256"] = nullptr, e["error"] = error;
    return e;
  }
  e["size"] = bytes.size(), e["sha256"] = sha256_hex(bytes);
  return e;
}

// One line without indentation. Paths and arguments may hold bytes that are not UTF-8, on which a
// plain dump() would throw; here they become the replacement character.
std::string dumped(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

// Call it once the run is over: the end time is read from the clock here, and the job files and
// the plan must already be in `dir`.
std::string manifest_json(const std::string& dir, const std::vector<Unit>& units, const PlannedData& data) {
  json m;
  m["handbench"] = {{"version", HB_VERSION}, {"commit", HB_COMMIT}};
  m["build"] = {{"compiler", compiler_text()}, {"flags", HB_CXX_FLAGS}};
  // hardware_concurrency() may return 0 when the count cannot be determined.
  m["machine"] = {{"processor", processor_model()},
                  {"cores", std::thread::hardware_concurrency()},
                  {"usable_cpus", usable_cpus()}};
  m["command_line"] = command_line();
  json programs = json::array();
  // A program may have several units, one per fold for instance; only its first unit gives an
  // entry, so names are unique and keep the order of the units.
  std::set<std::string> seen;
  for (const Unit& u : units) {
    if (!seen.insert(u.program).second) continue;
    std::string name, path;
    PlannedData job_data;
    json p = {{"name", u.program}};
    // The program's path comes from the job file of its first unit. A missing path is recorded as
    // an error in the entry, so one bad job does not cost the whole manifest.
    if (!read_job_file(job_dir(dir, u, 0), name, path, job_data) || path.empty()) {
      p["path"] = nullptr, p["sha256"] = nullptr, p["error"] = "no program path in its job.txt";
    } else {
      json f = file_entry(path);
      p["path"] = path, p["sha256"] = f["sha256"];
      if (f.contains("error")) p["error"] = f["error"];
    }
    programs.push_back(p);
  }
  m["programs"] = programs;
  json files = json::array();
  for (const auto& [path, print] : data) {
    bool test = false, train = false;
    for (const Unit& u : units) {
      test = test || u.test == path;
      for (const std::string& t : u.train) train = train || t == path;
    }
    // A file that is tested on in one unit and trained on in another is a fold. Size and checksum
    // are the plan's, not read again here, whereas the sample table below is hashed now.
    json f = {{"path", path},
              {"role", test && train ? "fold" : test ? "test" : "train"},
              {"size", print.size},
              {"sha256", print.sha256}};
    const std::string table = sample_table_path(path);
    struct stat st;
    // lstat does not follow links, so a dangling link at the table's name still goes to file_entry
    // instead of passing for no table.
    f["sample_table"] = lstat(table.c_str(), &st) == 0 ? file_entry(table) : json(nullptr);
    files.push_back(f);
  }
  m["data"] = files;
  // nettest draws its fresh weights from the calendar time; nothing else in a run is random
  // but the statistics over writers, whose seed is fixed.
  m["seeds"] = {{"writer_statistics", kWriterStatsSeed}, {"nettest", "the calendar time when it starts (not recorded)"}};
  struct stat plan;
  // The start is the plan file's modification time, so anything that rewrites that file later
  // moves it.
  m["started"] = stat((dir + "/" + kPlanFile).c_str(), &plan) == 0 ? json(utc_text(plan.st_mtime)) : json(nullptr);
  m["ended"] = utc_text(std::time(nullptr));
  return dumped(m);
}

std::string with_manifest(const std::string& results, const std::string& manifest) {
  // First, as the head of what follows; the fields after "results" stay where they are.
  if (!results.starts_with("{\n")) return results;
  // substr(1) drops only the brace and keeps its newline: "{\n  \"a\": 1\n}" becomes "{\n
  // \"manifest\": M,\n  \"a\": 1\n}". The comma is written regardless, so `results` must already
  // hold a field.
  return "{\n  \"manifest\": " + manifest + "," + results.substr(1);
}

std::string manifest_html(const std::string& manifest) {
  // Parsing without exceptions gives a discarded value for bad text, and the page then simply has
  // no such section. Text that does parse must have the fields manifest_json writes, because
  // indexing a const json does not create missing keys.
  const json m = json::parse(manifest, nullptr, false);
  if (m.is_discarded()) return "";
  // Strings come out without their JSON quotes and null as nothing, so a program that could not be
  // read shows an empty checksum.
  auto text = [](const json& j) { return j.is_string() ? j.get<std::string>() : j.is_null() ? std::string() : j.dump(); };
  std::string s = "<h2 id=\"manifest\">What made these figures</h2>\n<ul class=\"manifest\">\n";
  s += "<li>handbench " + xml_escaped(text(m["handbench"]["version"])) + ", commit " +
       xml_escaped(text(m["handbench"]["commit"])) + "; built by " + xml_escaped(text(m["build"]["compiler"])) +
       " with " + xml_escaped(text(m["build"]["flags"])) + "</li>\n";
  s += "<li>" + xml_escaped(text(m["machine"]["processor"])) + ", " + text(m["machine"]["cores"]) + " cores (" +
       text(m["machine"]["usable_cpus"]) + " usable)</li>\n";
  for (const json& f : m["data"])
    s += "<li>" + xml_escaped(text(f["role"])) + " data " + xml_escaped(text(f["path"])) + ": " + text(f["size"]) +
         " bytes, SHA-256 <code>" + xml_escaped(text(f["sha256"])) + "</code>" +
         (f["sample_table"].is_object() ? ", sample table SHA-256 <code>" +
                                              xml_escaped(text(f["sample_table"]["sha256"])) + "</code>"
                                        : std::string()) +
         "</li>\n";
  for (const json& p : m["programs"])
    s += "<li>" + xml_escaped(text(p["name"])) + ": " + xml_escaped(text(p["path"])) + ", SHA-256 <code>" +
         xml_escaped(text(p["sha256"])) + "</code></li>\n";
  // Words are joined by single spaces without quoting, so only the JSON array tells where an
  // argument with a space in it begins and ends.
  std::string words;
  for (const json& w : m["command_line"]) words += (words.empty() ? "" : " ") + text(w);
  s += "<li>command: <code>" + xml_escaped(words) + "</code></li>\n";
  s += "<li>started " + xml_escaped(text(m["started"])) + ", ended " + xml_escaped(text(m["ended"])) + "</li>\n";
  return s + "</ul>\n";
}

std::string manifest_differences(const std::string& old_manifest, const std::string& new_manifest,
                                 std::string& programs_changed) {
  // Cleared before any return, so names from an earlier call cannot linger.
  programs_changed.clear();
  const json a = json::parse(old_manifest, nullptr, false), b = json::parse(new_manifest, nullptr, false);
  // Two runs that both lack a manifest count as equal; a difference is reported only when exactly
  // one has it.
  if (a.is_discarded() || !a.is_object() || b.is_discarded() || !b.is_object())
    return a.is_object() == b.is_object() && !a.is_object() ? "" : "manifest: one run has none\n";
  std::string s;
  auto compare = [&](const std::string& what, const json& x, const json& y) {
    if (x != y) s += what + ": " + dumped(x) + " -> " + dumped(y) + "\n";
  };
  // A missing key reads as null, at any depth, so a field absent from one manifest and null in the
  // other is no difference.
  auto at = [](const json& j, const char* k) { return j.is_object() && j.contains(k) ? j[k] : json(nullptr); };
  compare("handbench", at(a, "handbench"), at(b, "handbench"));
  compare("compiler", at(at(a, "build"), "compiler"), at(at(b, "build"), "compiler"));
  compare("flags", at(at(a, "build"), "flags"), at(at(b, "build"), "flags"));
  compare("processor", at(at(a, "machine"), "processor"), at(at(b, "machine"), "processor"));
  compare("cores", at(at(a, "machine"), "cores"), at(at(b, "machine"), "cores"));
  compare("usable CPUs", at(at(a, "machine"), "usable_cpus"), at(at(b, "machine"), "usable_cpus"));
  compare("seeds", at(a, "seeds"), at(b, "seeds"));
  // Data files by their place in the run (training, test or fold K); their contents by checksum.
  const json da = at(a, "data"), db = at(b, "data");
  const std::size_t na = da.is_array() ? da.size() : 0, nb = db.is_array() ? db.size() : 0;
  if (na != nb) s += "data files: " + std::to_string(na) + " -> " + std::to_string(nb) + "\n";
  // Files are paired by position up to the shorter list. Their paths are not compared here, only
  // their contents, giving lines such as: data file 1 ("test") SHA-256: "ab" -> "cd".
  for (std::size_t k = 0; k < std::min(na, nb); ++k) {
    const std::string what = "data file " + std::to_string(k + 1) + " (" + dumped(at(da[k], "role")) + ")";
    compare(what + " SHA-256", at(da[k], "sha256"), at(db[k], "sha256"));
    compare(what + " sample table SHA-256", at(at(da[k], "sample_table"), "sha256"),
            at(at(db[k], "sample_table"), "sha256"));
  }
  // The command line less where its outputs went.
  auto words = [](const json& j) {
    json w = json::array();
    if (!j.is_array()) return w;
    for (std::size_t k = 0; k < j.size(); ++k) {
      w.push_back(j[k]);
      // The option stays and its value becomes DIR, so "-o a" and "-o b" compare equal while
      // adding or dropping -o still shows. An option that is the last word has no value to
      // replace.
      if ((j[k] == "-o" || j[k] == "--baseline" || j[k] == "--collect") && k + 1 < j.size()) w.push_back("DIR"), ++k;
    }
    return w;
  };
  compare("command line (outputs aside)", words(at(a, "command_line")), words(at(b, "command_line")));
  const json pa = at(a, "programs"), pb = at(b, "programs");
  // Programs are matched by name, and a changed checksum goes into programs_changed, not into the
  // returned text. A caller therefore has to look at both: "" alone does not mean the programs are
  // the same.
  if (pa.is_array() && pb.is_array())
    for (const json& x : pa)
      for (const json& y : pb)
        if (at(x, "name") == at(y, "name") && at(x, "sha256") != at(y, "sha256"))
          programs_changed += (programs_changed.empty() ? "" : ", ") + at(x, "name").get<std::string>();
  return s;
}

}  // namespace gesture::eval
