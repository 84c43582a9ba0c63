// Runs the built gesturetool in a temporary directory and checks its whole output and status.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "datafile.h"
#include "synth.h"

namespace gesture {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string out, err;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Cli : public testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "gesturetool-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir = templ;
  }
  void TearDown() override { fs::remove_all(dir); }

  Outcome run(const std::string& args) {
    const std::string cmd = "cd '" + dir.string() + "' && '" GESTURETOOL_BIN "' " + args + " >out.txt 2>err.txt";
    const int w = std::system(cmd.c_str());
    Outcome r{WIFEXITED(w) ? WEXITSTATUS(w) : -1, slurp(dir / "out.txt"), slurp(dir / "err.txt")};
    fs::remove(dir / "out.txt"), fs::remove(dir / "err.txt");
    return r;
  }
  void put(const std::string& name, const std::vector<std::uint8_t>& b) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }

  fs::path dir;
};

// Two records: 'A' with a two-stroke instance (one step long enough to be split) and an empty
// one; code 7 with no instances.
std::vector<std::uint8_t> tiny() {
  return encode(Header{0x2121, 6, 1, 2}, {{65, {{{{10, 20}, {12, 18}, {200, 18}}, {{-3, 5}}}, {}}}, {7, {}}});
}

TEST_F(Cli, DumpListsWholeFile) {
  put("tiny.dat", tiny());
  const std::string listing =
      "signature 0x2121, header_size 6, version 1.2\n"
      "record 1: code 65 'A', 2 instances\n"
      "  instance 1: 2 strokes\n"
      "    stroke 1: 4 points, x 10..200, y 18..20\n"
      "POINTS1"
      "    stroke 2: 1 point, x -3..-3, y 5..5\n"
      "POINTS2"
      "  instance 2: empty\n"
      "record 2: code 7, 0 instances\n"
      "end at byte 38: 2 records, 2 instances, 2 strokes\n";
  auto with = [&](const std::string& p1, const std::string& p2) {
    std::string s = listing;
    s.replace(s.find("POINTS1"), 7, p1);
    s.replace(s.find("POINTS2"), 7, p2);
    return s;
  };
  const struct {
    const char* args;
    std::string out;
  } cases[] = {
      {"dump tiny.dat", with("", "")},
      {"dump --points tiny.dat", with("      10,20 12,18 106,18 200,18\n", "      -3,5\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Cli, DumpOfDamagedFileListsWhatIsCompleteThenFails) {
  auto b = tiny();
  b.resize(30);  // inside the second stroke of 'A'
  put("cut.dat", b);
  Outcome r = run("dump cut.dat");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out,
            "signature 0x2121, header_size 6, version 1.2\n"
            "record 1: code 65 'A', 2 instances\n"
            "  instance 1: 2 strokes\n"
            "    stroke 1: 4 points, x 10..200, y 18..20\n");
  EXPECT_EQ(r.err, "dump: cut.dat: file ends inside stroke 2 of instance 1 of record 1 (code 65 'A') at byte 26\n");

  b = tiny();
  b.push_back(0);
  put("odd.dat", b);
  r = run("dump odd.dat");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "dump: odd.dat: file ends inside record 3 at byte 38\n");
}

TEST_F(Cli, UnreadableFilesNameFileAndError) {
  fs::create_directory(dir / "sub");
  const struct {
    const char* args;
    const char* err;
  } cases[] = {
      {"dump none.dat", "dump: none.dat: No such file or directory\n"},
      {"dump sub", "dump: sub: Is a directory\n"},
      {"synth nodir/out.dat --writers 1", "gesturetool synth: nodir/out.dat: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(Cli, CommandLineIsParsedStrictly) {
  const struct {
    const char* args;
    int status;
    const char* out_has;
    const char* err_has;
  } cases[] = {
      {"", 2, "", "  synth OUT.dat"},
      {"--help", 0, "  dump FILE.dat [--points]\n", ""},
      {"dump --help", 0, "usage: gesturetool dump FILE.dat [--points]\n", ""},
      {"frob", 2, "", "gesturetool: unknown command 'frob'\nusage: gesturetool COMMAND ARGS...\n  synth"},
      {"synth", 2, "", "gesturetool synth: no output file\nusage: gesturetool synth OUT.dat"},
      {"synth a.dat --writers", 2, "", "--writers needs a value"},
      {"synth a.dat --writers 12x", 2, "", "--writers: unexpected 'x' at character 3 of '12x'"},
      {"synth a.dat --writers 0", 2, "", "--writers: '0' is outside 1..32767"},
      {"synth a.dat --seed -1", 2, "", "--seed: expected a decimal number at character 1 of '-1'"},
      {"synth a.dat b.dat", 2, "", "more than one output file"},
      {"dump a.dat --pts", 2, "", "gesturetool dump: unknown option '--pts'"},
      {"dump", 2, "", "gesturetool dump: no input file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
    }
  }
  EXPECT_FALSE(fs::exists(dir / "a.dat"));
}

TEST_F(Cli, SynthWritesTheFileDumpReads) {
  const auto want = encode(Header{}, synthesize(2, 5));
  Outcome r = run("synth out.dat --writers 2 --seed 5");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "wrote out.dat: 55 records, 2 instances each, " + std::to_string(want.size()) + " bytes\n");
  EXPECT_EQ(r.err, "");
  const std::string got = slurp(dir / "out.dat");
  EXPECT_EQ(got, std::string(want.begin(), want.end()));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);  // no temporary left

  r = run("dump out.dat");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, 45), "signature 0x2121, header_size 6, version 1.0\n");
  EXPECT_NE(r.out.find("record 55: code 110 'n', 2 instances\n"), std::string::npos);
  EXPECT_NE(r.out.find("end at byte " + std::to_string(want.size()) + ": 55 records, 110 instances, "),
            std::string::npos);
}

}  // namespace
}  // namespace gesture
