// tools/protocols.sh as a user runs it: its argument and data errors, and one small run of the
// pendigits recipe on files laid out as the UCI set ships them, its whole table.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;

// Runs the script with the build's gesturetool and corrtest, in `dir`; Zinnia with the adapter
// `zinnia` (none by default).
ProgramRun protocols(const TempDir& dir, const std::vector<std::string>& args, const std::string& zinnia = "") {
  std::vector<std::string> words = {"GESTURETOOL=" GESTURETOOL, "BIN=" PROGRAMS_DIR, "PROGRAMS=corrtest", "JOBS=1",
                                    "ZINNIA_ADAPTER=" + zinnia, "/bin/bash",         PROTOCOLS_SH};
  words.insert(words.end(), args.begin(), args.end());
  return run_program("/usr/bin/env", dir.path(), words);
}

// A digit in UNIPEN form as pendigits writes it: the segment line before its pen-down.
std::string digit(int number, char label, const std::string& points) {
  return ".SEGMENT DIGIT " + std::to_string(number) + " ? \"" + label + "\"\n.PEN_DOWN\n" + points + ".PEN_UP\n";
}

// Ones are upright strokes, sevens a bar and a stroke down to the left, of sizes that differ a little.
std::string digits(int ones, int sevens) {
  std::string text =
      ".INCLUDE        dene.doc\n\n.LEXICON \"0\" \"1\" \"2\" \"3\" \"4\" \"5\" \"6\" \"7\" \"8\" \"9\"\n"
      ".HIERARCHY      DIGIT\n\n";
  int n = 0;
  for (int k = 0; k < ones; ++k) {
    const int h = 300 + 20 * k;
    text += digit(n++, '1', " 100 " + std::to_string(h) + "\n 100 " + std::to_string(h / 2) + "\n 100 0\n");
  }
  for (int k = 0; k < sevens; ++k) {
    const int w = 200 + 20 * k;
    text += digit(n++, '7', " 0 300\n " + std::to_string(w) + " 300\n " + std::to_string(w / 2) + " 150\n 40 0\n");
  }
  return text;
}

TEST(Protocols, ArgumentAndDataErrorsAreNamed) {
  TempDir dir;
  fs::create_directories(dir.file("pd"));
  fs::create_directories(dir.file("full"));
  dir.write("pd/pendigits-orig-tra.txt", digits(1, 1));
  dir.write("full/x", "");
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{}, "usage: protocols.sh pendigits|uji1|uji2|unipen DATA_DIR OUT_DIR\n"},
      {{"pendigits", "pd"}, "usage: protocols.sh pendigits|uji1|uji2|unipen DATA_DIR OUT_DIR\n"},
      {{"mnist", "pd", "out"}, "protocols.sh: unknown protocol 'mnist' (pendigits, uji1, uji2, unipen)\n"},
      {{"pendigits", "gone", "out"}, "protocols.sh: gone: no such directory\n"},
      {{"pendigits", "pd", "out"},
       "protocols.sh: pd/pendigits-orig-tes.txt: missing (DATA_DIR must hold the pendigits files as published; see "
       "docs/protocols.md)\n"},
      {{"uji1", "pd", "out"},
       "protocols.sh: pd/UJIpenchars-w01.txt: missing (DATA_DIR must hold the uji1 files as published; see "
       "docs/protocols.md)\n"},
      {{"uji2", "full", "out"}, "protocols.sh: full: no .txt files (the UJI Pen Characters v2 files)\n"},
      {{"unipen", "pd", "out"},
       "protocols.sh: pd/data/1a: missing (a UNIPEN tree: data/1a, data/1b, data/1c, include)\n"},
  };
  for (const auto& c : cases) {
    const ProgramRun r = protocols(dir, c.args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.error) << testing::PrintToString(c.args);
  }
  // The programs' Control.txt lines end at white space.
  dir.write("pd/pendigits-orig-tes.txt", digits(1, 1));
  ProgramRun r = protocols(dir, {"pendigits", "pd", "out dir"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "protocols.sh: " + dir.path() +
                       "/out dir: the path holds white space, which the programs' Control.txt cannot name\n");
  // An output directory that holds something is not written into.
  r = protocols(dir, {"pendigits", "pd", "full"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "protocols.sh: full: not empty (name a new or empty directory)\n");
  EXPECT_EQ(file_contents(dir.file("full/x")), "");
  EXPECT_FALSE(fs::exists(dir.file("full/eval-pendigits")));
}

// Four training and three test samples of each of two digits, all told apart: no error, and the
// interval of 6 right of 6 (Wilson's, at 95%) reaches up to 1 - 6 / (6 + 1.96^2) = 39.03%.
TEST(Protocols, PendigitsRecipePrintsOneTable) {
  TempDir dir;
  fs::create_directories(dir.file("pd"));
  dir.write("pd/pendigits-orig-tra.txt", digits(4, 4));
  dir.write("pd/pendigits-orig-tes.txt", digits(3, 3));
  const ProgramRun r = protocols(dir, {"pendigits", "pd", "out"});
  EXPECT_EQ(r.err, "");
  const std::string table =
      "pendigits, official split: 8 training and 6 test digits, 2 classes\n"
      "\n"
      "| set | program | test samples | error | 95% interval |\n"
      "|---|---|---:|---:|---|\n"
      "| pendigits | corrtest | 6 | 0.00% | 0.00-39.03 |\n";
  EXPECT_EQ(r.out, table);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(file_contents(dir.file("out/table.md")), table);
  EXPECT_TRUE(fs::exists(dir.file("out/eval-pendigits/report.html")));
}

// Zinnia, where its adapter is built, is a program of the same evaluation: a row of its own.
TEST(Protocols, ZinniaGetsARowOfItsOwnOnTheSameSplit) {
#ifndef ZINNIA_ADAPTER
  GTEST_SKIP() << "the Zinnia adapter is not built (libzinnia-dev not installed)";
#else
  TempDir dir;
  fs::create_directories(dir.file("pd"));
  dir.write("pd/pendigits-orig-tra.txt", digits(4, 4));
  dir.write("pd/pendigits-orig-tes.txt", digits(3, 3));
  const ProgramRun r = protocols(dir, {"pendigits", "pd", "out"}, ZINNIA_ADAPTER);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "pendigits, official split: 8 training and 6 test digits, 2 classes\n"
            "\n"
            "| set | program | test samples | error | 95% interval |\n"
            "|---|---|---:|---:|---|\n"
            "| pendigits | corrtest | 6 | 0.00% | 0.00-39.03 |\n"
            "| pendigits | zinnia | 6 | 0.00% | 0.00-39.03 |\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(fs::exists(dir.file("out/eval-pendigits/zinnia/answers.tsv")));
#endif
}

// Without the adapter the table holds the programs' rows, and a note says why Zinnia is not there.
TEST(Protocols, WithoutTheZinniaAdapterANoteAndTheProgramsRows) {
  TempDir dir;
  fs::create_directories(dir.file("pd"));
  dir.write("pd/pendigits-orig-tra.txt", digits(4, 4));
  dir.write("pd/pendigits-orig-tes.txt", digits(3, 3));
  const ProgramRun r = protocols(dir, {"pendigits", "pd", "out"}, dir.file("no/zinnia_adapter"));
  EXPECT_EQ(r.err, "protocols.sh: no Zinnia adapter at " + dir.file("no/zinnia_adapter") +
                       " (libzinnia-dev not installed?): Zinnia left out\n");
  EXPECT_EQ(r.out.substr(r.out.find("| pendigits")), "| pendigits | corrtest | 6 | 0.00% | 0.00-39.03 |\n");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
