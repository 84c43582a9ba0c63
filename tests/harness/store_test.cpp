// The loader and the gesture store, version 1.1: file layout, traces, damaged and cut files.
#include <gtest/gtest.h>

#include <string>

#include "fixture_writer.h"
#include "h_main.h"
#include "h_mem.h"
#include "run_program.h"

namespace {

// The loader fills the global CharData, so every test frees the store when it ends; otherwise its
// entries would still be there for the next one.
class Store : public ::testing::Test {
 protected:
  void TearDown() override { FreeMemStructures(); }

  // Loads |file| and returns what the loader printed on standard output.
  std::string load(const FixtureWriter& file, long length = -1) {
    file.save(dir.file("f.dat"), length);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Both streams must be captured before this call. Standard error goes to last_err, which each
    // load overwrites, so a test that loads twice sees the second run's warnings.
    ReadDataIntoMemory(dir.file("f.dat").c_str());
    last_err = ::testing::internal::GetCapturedStderr();
    return ::testing::internal::GetCapturedStdout();
  }

  int filled_entries() const {
    int n = 0;
    for (const lpList entry : CharData) n += entry != nullptr;
    return n;
  }

  TempDir dir;
  std::string last_err;
};

TEST_F(Store, HeaderOnlyFileGivesEmptyStoreWithoutTrace) {
  EXPECT_EQ(load(FixtureWriter()), "\nReading datafile into memory...");
  EXPECT_EQ(filled_entries(), 0);
  EXPECT_EQ(last_err, "");
  // The header is four 16-bit words, 8 bytes, and num_bytes counts them even when no record
  // follows.
  EXPECT_EQ(num_bytes, 8);
}

TEST_F(Store, HeaderSizeSkipsExtraWords) {
  // Header size 10: two words skipped, the record follows directly.
  FixtureWriter file(10);
  file.record_of('A', {line_gesture(100, 50, 1, 1, 3)});
  load(file);
  ASSERT_NE(CharData[int{'A'}], nullptr);
  EXPECT_EQ(CharData[int{'A'}]->num_items, 1);
}

TEST_F(Store, HeaderSizeBelowSixSkipsNothing) {
  FixtureWriter file = FixtureWriter::empty();
  // A size of 2 lies below the 6 that stands for no extra words. It must not turn into a negative
  // skip: the record is read straight after these four words.
  file.word(0x2121).word(2).word(1).word(0);
  file.record_of('B', {line_gesture(0, 0, 1, 0, 2)});
  load(file);
  ASSERT_NE(CharData[int{'B'}], nullptr);
}

TEST_F(Store, PointsFollowTheSignedDeltas) {
  FixtureWriter file;
  // After the record head come one stroke, three points, the start (100, 50) and then one signed
  // byte each for h and v per further point. 254 is read as -2, giving (105, 48); then -128 and
  // 127 give (-23, 175).
  file.record('C', 1).word(1).word(3).word(100).word(50).byte(5).byte(254).byte(-128).byte(127);
  load(file);
  const lpList stroke = list_at(list_at(CharData[int{'C'}], 0), 0);
  ASSERT_EQ(stroke->num_items, 3);
  EXPECT_EQ(point_at(stroke, 0).h, 100);
  EXPECT_EQ(point_at(stroke, 0).v, 50);
  EXPECT_EQ(point_at(stroke, 1).h, 105);
  EXPECT_EQ(point_at(stroke, 1).v, 48);
  EXPECT_EQ(point_at(stroke, 2).h, -23);
  EXPECT_EQ(point_at(stroke, 2).v, 175);
}

TEST_F(Store, CoordinatesWrapIn16Bits) {
  FixtureWriter file;
  // One step past each end of the range: 32767 + 1 becomes -32768, and -32768 - 1 becomes 32767.
  file.record('D', 1).word(1).word(2).word(32767).word(-32768).byte(1).byte(-1);
  load(file);
  const lpList stroke = list_at(list_at(CharData[int{'D'}], 0), 0);
  EXPECT_EQ(point_at(stroke, 1).h, -32768);
  EXPECT_EQ(point_at(stroke, 1).v, 32767);
}

TEST_F(Store, RecordTraceAndSlots) {
  FixtureWriter file;
  // The codes sit on both sides of the printable range: 33 and 126 are traced as characters, while
  // 32, 127 and 300 are traced as numbers.
  for (int code : {65, 32, 127, 300, 33, 126}) file.record(code, 0);
  EXPECT_EQ(load(file), "\nReading datafile into memory... <A> <c=32> <c=127> <c=300> <!> <~>");
  EXPECT_NE(CharData[1], nullptr);  // codes of 256 and above share slot 1
  // Slot 44 stays empty, which shows that a large code is not reduced to its low byte.
  EXPECT_EQ(CharData[300 - 256], nullptr);
}

TEST_F(Store, LaterRecordForTheSameSlotReplacesTheEarlier) {
  FixtureWriter file;
  file.record_of('E', {line_gesture(0, 0, 1, 1, 2)});
  file.record_of('E', {line_gesture(0, 0, 1, 1, 4), line_gesture(0, 0, 1, 1, 5)});
  load(file);
  // Two instances, not three: the later record takes the slot over and is not appended to the
  // earlier one.
  ASSERT_EQ(CharData[int{'E'}]->num_items, 2);
  EXPECT_EQ(list_at(list_at(CharData[int{'E'}], 1), 0)->num_items, 5);
}

TEST_F(Store, EmptyInstanceLeavesItsSlotNullAndLaterInstancesReachable) {
  FixtureWriter file;
  // The middle instance has no strokes. It still takes up index 1, so the third keeps its place,
  // and code that walks the instances has to check each for null.
  file.record_of('F', {line_gesture(0, 0, 1, 1, 2), {}, line_gesture(0, 0, 1, 1, 3)});
  load(file);
  ASSERT_EQ(CharData[int{'F'}]->num_items, 3);
  EXPECT_NE(list_at(CharData[int{'F'}], 0), nullptr);
  EXPECT_EQ(list_at(CharData[int{'F'}], 1), nullptr);
  EXPECT_EQ(list_at(list_at(CharData[int{'F'}], 2), 0)->num_items, 3);
}

TEST_F(Store, StrokeWithoutPointsReadsItsFirstPointAndHoldsNone) {
  FixtureWriter file;
  // Two strokes: the first declares 0 points yet is followed by its start (7, 8). Those two words
  // must be consumed, or 7 would be taken as the next stroke's point count and everything after it
  // would shift.
  file.record('G', 1).word(2).word(0).word(7).word(8).word(1).word(9).word(10);
  load(file);
  const lpList gesture = list_at(CharData[int{'G'}], 0);
  EXPECT_EQ(list_at(gesture, 0)->num_items, 0);
  EXPECT_EQ(point_at(list_at(gesture, 1), 0).h, 9);
  EXPECT_EQ(last_err, "");
}

TEST_F(Store, FileEndingInsideARecordKeepsWhatIsCompleteAndWarns) {
  FixtureWriter file;
  file.record('H', 3).instance(line_gesture(0, 0, 1, 1, 2));
  file.word(1).word(4).word(0).word(0).byte(1).byte(1);  // instance 1 stops after two of four points
  load(file);
  // 8 bytes of header, 4 of record head, 10 for the complete instance, and 10 for the cut one:
  // four words and a single pair of deltas.
  ASSERT_EQ(file.bytes().size(), 32u);
  // The list keeps the declared count of 3, with null for the instance that was cut and for the
  // one never reached.
  ASSERT_EQ(CharData[int{'H'}]->num_items, 3);
  EXPECT_NE(list_at(CharData[int{'H'}], 0), nullptr);
  EXPECT_EQ(list_at(CharData[int{'H'}], 1), nullptr);
  EXPECT_EQ(list_at(CharData[int{'H'}], 2), nullptr);
  EXPECT_EQ(last_err, "\n***Warning: data file " + dir.file("f.dat") + " ends inside a record at byte 32!");
}

TEST_F(Store, OddByteAfterTheLastRecordWarns) {
  FixtureWriter file;
  // The record ends at byte 12. The single extra byte cannot form the next code word, and the
  // warning counts it, hence 13.
  file.record('I', 0).byte(7);
  load(file);
  EXPECT_NE(CharData[int{'I'}], nullptr);
  EXPECT_EQ(last_err, "\n***Warning: data file " + dir.file("f.dat") + " ends inside a record at byte 13!");
}

TEST_F(Store, EmptyFileWarnsOfItsHeader) {
  load(FixtureWriter::empty());
  EXPECT_EQ(last_err, "\n***Warning: data file " + dir.file("f.dat") + " ends inside its header at byte 0!");
}

TEST_F(Store, SecondFileReplacesTheFirstAndCountsAfresh) {
  FixtureWriter first;
  first.record_of('J', {line_gesture(0, 0, 1, 1, 20)});
  load(first);
  FixtureWriter second;
  second.record_of('K', {line_gesture(0, 0, 1, 1, 2)});
  load(second);
  EXPECT_EQ(CharData[int{'J'}], nullptr);
  EXPECT_NE(CharData[int{'K'}], nullptr);
  // num_bytes restarts with each file, so it equals the size of the second one and not the sum of
  // both.
  EXPECT_EQ(num_bytes, static_cast<INT32>(second.bytes().size()));
}

TEST_F(Store, CountsAbove16383AreReadAsTheyAre) {
  FixtureWriter file;
  // No instance data follows, so the expected count shows that the list is sized from the declared
  // number and not from what could be read.
  file.record('L', 20000);
  load(file);
  ASSERT_NE(CharData[int{'L'}], nullptr);
  EXPECT_EQ(CharData[int{'L'}]->num_items, 20000);
}

// Every cut of a valid file loads without a crash and keeps only complete gestures; whether a
// warning appears depends only on whether the cut falls on a record boundary.
TEST_F(Store, FileCutAtEveryLength) {
  FixtureWriter file;
  file.record_of('M', {line_gesture(0, 0, 1, 1, 3), {}, {{{1, 1}, {2, 2}}, {{5, 5}}}});
  // Taken before the second record is appended, so it marks the boundary between the two.
  const long record_end = static_cast<long>(file.bytes().size());
  file.record_of('N', {line_gesture(9, 9, -1, 2, 4)});
  for (long length = 0; length <= static_cast<long>(file.bytes().size()); ++length) {
    load(file, length);
    // Three cuts are silent: after the header, after the first record and at the full length. A
    // cut at 0 does warn, because the header itself is missing.
    const bool boundary = length == 8 || length == record_end || length == static_cast<long>(file.bytes().size());
    EXPECT_EQ(last_err.empty(), boundary) << "cut at " << length;
    for (const lpList entry : CharData) {
      if (entry == nullptr) continue;
      for (INT32 i = 0; i < entry->num_items; ++i) {
        const lpList g = list_at(entry, i);
        // Null is legitimate here, either for the empty second instance of M or for one lost to
        // the cut. A gesture that is present must have all its strokes.
        if (g == nullptr) continue;
        for (INT32 s = 0; s < g->num_items; ++s) ASSERT_NE(list_at(g, s), nullptr);
      }
    }
  }
}

using StoreDeathTest = Store;

TEST_F(StoreDeathTest, DamagedFilesEndWithStatus2) {
  struct Case {
    FixtureWriter file;
    const char* pattern;
  };
  FixtureWriter bad_signature = FixtureWriter::empty();
  bad_signature.word(0x2122).word(6).word(1).word(0);
  FixtureWriter odd_size = FixtureWriter::empty();
  odd_size.word(0x2121).word(7).word(1).word(0);
  FixtureWriter negative_code;
  negative_code.record(-3, 1);
  FixtureWriter negative_protos;
  negative_protos.record('A', -1);
  FixtureWriter negative_strokes;
  negative_strokes.record('A', 1).word(-2);
  FixtureWriter negative_points;
  negative_points.record('A', 1).word(1).word(-5);
  // The reported offset is where the offending word starts. With an 8-byte header the code lies at
  // 8, the instance count at 10, the first stroke count at 12 and the first point count at 14.
  const Case cases[] = {
      {bad_signature, "^\n\\*\\*\\*\\*Fatal Error: \\*\\*\\*Header format error!\\*\\*\\*$"},
      {odd_size, "^\n\\*\\*\\*\\*Fatal Error: \\*\\*\\*Header format error #2!\\*\\*\\*$"},
      {negative_code, "Negative char_code -3 at byte 8 of data file .*bad.dat!"},
      {negative_protos, "Negative num_protos -1 at byte 10 of data file"},
      {negative_strokes, "Negative num_strokes -2 at byte 12 of data file"},
      {negative_points, "Negative num_pts -5 at byte 14 of data file"},
  };
  for (const Case& c : cases) {
    c.file.save(dir.file("bad.dat"));
    const std::string name = dir.file("bad.dat");
    // The loader runs in a child process, so its exit leaves this process alive for the next case,
    // which overwrites the same file.
    EXPECT_EXIT(ReadDataIntoMemory(name.c_str()), ::testing::ExitedWithCode(2), c.pattern);
  }
}

TEST_F(StoreDeathTest, UnreadableFiles) {
  const std::string missing = dir.file("missing.dat");
  EXPECT_EXIT(ReadDataIntoMemory(missing.c_str()), ::testing::ExitedWithCode(2),
              "^\n\\*\\*\\*\\*Fatal Error: \n\\*\\*\\*File .*missing.dat not found!\n$");
  // A directory opens but cannot be read.
  EXPECT_EXIT(ReadDataIntoMemory(dir.path().c_str()), ::testing::ExitedWithCode(2),
              "^\n\\*\\*\\*\\*Fatal Error: \n\\*\\*\\*Err reading file at loc 0!$");
}

TEST(AppendItem, GrowsOneSlotAtATimeAndCountsOperations) {
  lpList list = nullptr;
  // The counter runs for the whole process, so the test compares differences and not absolute
  // values.
  const INT32 before = num_operations;
  for (UINT32 k = 0; k < 32800; ++k) {
    GenericT item;
    item.code = k;
    append_item(&list, item);
  }
  // One operation per item: every append resizes the block, including the first, which starts from
  // a null list.
  EXPECT_EQ(num_operations - before, 32800);
  ASSERT_EQ(list->num_items, 32800);  // more items than a 16-bit count could hold
  EXPECT_EQ(list->items[32799].code, 32799u);
  mem_Free(list);
}

TEST(MemDeathTest, FailedAllocationNamesItsOrdinalAndSize) {
  // The failure is armed inside the statement, which runs in the child, so neither the armed
  // failure nor a changed counter reaches the tests that follow.
  EXPECT_EXIT(
      {
        mem_FailAtOperation(num_operations + 1);
        void* p = mem_Alloc(1026);
        if (p == nullptr) mem_AllocFailed(1026);
      },
      ::testing::ExitedWithCode(2), "^\n\\*\\*\\*Mem alloc #[0-9]+ failed on 1026 bytes\\*\\*\\*$");
  // Setting the counter to 36 makes the next allocation number 37, so the pattern can demand the
  // exact ordinal where the case above accepts any number.
  EXPECT_EXIT(
      {
        num_operations = 36;
        mem_FailAtOperation(37);
        void* p = mem_Alloc(1026);
        if (p == nullptr) mem_AllocFailed(1026);
      },
      ::testing::ExitedWithCode(2), "^\n\\*\\*\\*Mem alloc #37 failed on 1026 bytes\\*\\*\\*$");
}

// The allocate-or-fail routines, which every recognizer and the store use in place of a check of
// their own: each one ends the run through mem_AllocFailed with the size it was asked for, and
// passes the block through when the heap has it.
TEST(MemDeathTest, EachAllocateOrFailRoutineEndsTheRunWithItsSize) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to this plain function pointer, which lets routines with
    // different parameters share one table.
    LPVOID (*call)();
    std::size_t size;
  };
  const Case cases[] = {
      {"alloc", [] { return mem_AllocOrFail(1026); }, 1026},
      {"calloc", [] { return mem_CallocOrFail(6, 171); }, 1026},  // items times size
      {"realloc", [] { return mem_ReallocOrFail(nullptr, 1026); }, 1026},
      {"list", [] { return static_cast<LPVOID>(alloc_list(3)); }, list_bytes(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          num_operations = 40;
          mem_FailAtOperation(41);
          c.call();
        },
        ::testing::ExitedWithCode(2), "^\n\\*\\*\\*Mem alloc #41 failed on " + std::to_string(c.size) + " bytes\\*\\*\\*$");
    // The same call again, now in the parent, where no failure was armed: it must hand back a real
    // block, which the test then frees.
    LPVOID block = c.call();
    EXPECT_NE(block, nullptr);
    mem_Free(block);
  }
}

}  // namespace
