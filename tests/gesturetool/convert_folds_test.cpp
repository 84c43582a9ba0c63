// gesturetool convert --split writer --folds K: K files, each writer in one of them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "datafile.h"
#include "run_program.h"

namespace gesture {
namespace {

namespace fs = std::filesystem;

// The writer of every instance of every record (its x tells it), record by record.
std::vector<std::vector<int>> writers_in(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(read_file(path, bytes), "");
  std::vector<std::vector<int>> w;
  for (const Record& rec : parse(bytes).records) {
    w.emplace_back();
    for (const Instance& in : rec.instances) w.back().push_back((in[0].back().x - 50) / 10);
  }
  return w;
}

TEST(ConvertFolds, EachWriterLandsInOneFoldByName) {
  TempDir d;
  // Writers W1..W6 in a shuffled order, two samples ('a', 'b') each; the sample's x tells its writer.
  std::string text;
  for (const int w : {4, 1, 6, 2, 5, 3})
    for (const char c : {'a', 'b'})
      text += std::string("WORD ") + c + " trn_UJI_W" + std::to_string(w) + "-01\nNUMSTROKES 1\nPOINTS 2 # 0 0 " +
              std::to_string(w) + " 0\n";
  d.write("u.txt", text);
  const ProgramRun r = run_program(GESTURETOOL, d.path(),
                                   {"convert", "--from", "uji", "u.txt", "--split", "writer", "--folds", "3", "-o",
                                    "fold.dat", "--scale", "10"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "class        read  skipped    train     test\n"
            "97 'a'          6        0        4        2\n"
            "98 'b'          6        0        4        2\n"
            "total          12        0        8        4\n"
            "writers: 6 in 3 folds\n"
            "wrote fold1.dat: 2 records, 4 instances, 56 bytes\n"
            "wrote fold2.dat: 2 records, 4 instances, 56 bytes\n"
            "wrote fold3.dat: 2 records, 4 instances, 56 bytes\n");
  EXPECT_EQ(r.status, 0);
  // Sorted by name, writer i goes to fold i % 3 + 1.
  EXPECT_EQ(writers_in(d.file("fold1.dat")), (std::vector<std::vector<int>>{{4, 1}, {4, 1}}));
  EXPECT_EQ(writers_in(d.file("fold2.dat")), (std::vector<std::vector<int>>{{2, 5}, {2, 5}}));
  EXPECT_EQ(writers_in(d.file("fold3.dat")), (std::vector<std::vector<int>>{{6, 3}, {6, 3}}));
  // Only the three folds are left: the training side of each pass is gone.
  int files = 0;
  for (const auto& e : fs::directory_iterator(d.path())) files += e.path().extension() == ".dat" || e.path().extension() == ".tmp";
  EXPECT_EQ(files, 3);
}

TEST(ConvertFolds, MistakesAreNamed) {
  TempDir d;
  d.write("u.txt", "WORD a trn_UJI_W1-01\nNUMSTROKES 1\nPOINTS 1 # 0 0\n");
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--folds", "1", "--split", "writer", "-o", "f.dat"}, "--folds: expected a whole number from 2 to 1000, got '1'"},
      {{"--folds", "x", "--split", "writer", "-o", "f.dat"}, "--folds: expected a whole number from 2 to 1000, got 'x'"},
      {{"--folds", "3", "-o", "f.dat"}, "--folds needs --split writer"},
      {{"--folds", "3", "--split", "writer", "-o", "a.dat", "-o", "b.dat"},
       "--folds needs one output: -o FOLD.dat (written as FOLD1.dat ... FOLDK.dat)"},
      {{"--folds", "3", "--split", "writer", "--test-share", "1/2", "-o", "f.dat"},
       "--folds and --test-share exclude each other"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"convert", "--from", "uji", "u.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun r = run_program(GESTURETOOL, d.path(), args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "gesturetool convert: " + c.error);
  }
}

}  // namespace
}  // namespace gesture
