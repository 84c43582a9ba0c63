// The harness driver and the gesture store.
//
// The driver reads "Control.txt", loads each data file it names into the store, hands the chosen
// samples to the recognizer for training and then for testing, and prints one score line. The
// store holds the contents of exactly one data file at a time.
//
// Build settings of this module: HB_HARNESS_V10 (version 1.0: no character filter, empty
// instances become gestures without strokes) and HB_HARNESS_REDUCED (no message formatter and no
// trace switch; plain file messages). Without either it is version 1.1. The rules each of them
// sets are the HarnessSettings of h_settings.h.
#pragma once

#include <cstdio>
#include <string>

#include "gesture.h"

/// The instance list of every character code of the current data file; null where it has none.
extern lpList CharData[256];
/// Bytes consumed from the current data file by complete words.
extern INT32 num_bytes;

/// Score accumulators; reset once after training, then summed over all test lines.
extern double Right, Total, ElapsedTime;

/// Runs the whole evaluation with the program's |banner|; returns 1, the status of a normal run.
/// The one optional argument, "--answers FILE", logs every answer of the test phase to FILE (see
/// OpenAnswers); any other argument is a usage error (status 2). A standard output that could not
/// be written completely ends the run as a fatal error (status 2) after the score line.
int harness_main(const char* banner, int argc = 0, char** argv = nullptr);

/// Starts the answers log: one tab-separated line per test sample with the data file, character
/// code, column, g1, w1, g2, w2, g3, w3 and the credit earned. A regular file is written under a
/// temporary name beside |path| and takes its name only in CloseAnswers; a run that ends before
/// leaves an earlier |path| untouched and no temporary behind. Ends the program when |path|
/// cannot be created or is a directory.
void OpenAnswers(const char* path);
/// Ends the answers log and puts it in place; ends the program when it could not be written
/// completely (the earlier file then stays).
void CloseAnswers();

/// Loads |file_name| and trains on instances |begin| to |end| (counted from 0) of every code.
void LoadAndTrain(const char* file_name, INT32 begin, INT32 end);
/// Loads |file_name| and tests instances |begin| to |end| of every code, adding to the score.
void LoadAndTest(const char* file_name, INT32 begin, INT32 end);

/// Moves |gesture| so that its smallest h and smallest v are 100 (16-bit arithmetic).
void NormalizeChar(INT16 char_code, INT32 num_proto, lpList gesture);

/// What one answer earns for a sample of |char_code|: the weight of the first guess equal to the
/// code over the sum of the three weights; 0 when no guess equals it or the weights sum to 0.
double AnswerCredit(INT16 char_code, INT16 g1, INT16 g2, INT16 g3, INT16 w1, INT16 w2, INT16 w3);

/// Whether the driver hands the instances of character |code| (0 to 255) to the recognizer: version
/// 1.1 and the reduced variant visit 47 to 57, 64 to 90 and 94 to 110, version 1.0 every code.
bool harness_visits(int code);
/// Whether the driver keeps an instance without strokes as a gesture without strokes (version
/// 1.0); version 1.1 and the reduced variant leave its slot empty and report it as skipped.
bool harness_keeps_empty_instances();

/// Writes "\n****Fatal Error: " and |msg| to the error stream and ends the program with status 2.
[[noreturn]] void FatalError(const char* msg);

/// Replaces the store's contents with the data file |file_name|. Every failure ends the program;
/// a file cut short keeps what was read completely, with a warning on the error stream.
void ReadDataIntoMemory(const char* file_name);
/// Releases every stroke, gesture and instance list of the store and empties it.
void FreeMemStructures();

/// Control-file line forms.
extern const char* const TRAIN_FORM;
extern const char* const TEST_FORM;

/// Scans one line of |form| ("...%d...%d...%s\n" as formatted scanning reads it: a space matches
/// any run of white space, other characters match exactly) from |control|. Returns the number of
/// fields assigned (3 for a complete line), or -1 at end of input before the first field. The
/// characters that matched are consumed, the first mismatching one is not. Numbers beyond 32 bits
/// saturate; the name is read whole, whatever its length.
int ScanControlLine(std::FILE* control, const char* form, INT32* begin, INT32* end, std::string* file_name);
