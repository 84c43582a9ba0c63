// The recognizer interface: the four functions every recognizer implements and the harness calls.
#pragma once

#include "gesture.h"

/// Called once, after the control file has been opened and before the first training line. Starts
/// from an empty model: one left by an earlier call is released (only tests start twice).
void rec_InitRecognizer();

/// Called once per training sample with a normalised gesture of the character |char_code|. The
/// gesture belongs to the harness: valid during the call, changeable in place, never freed here.
void rec_Train(lpList gesture, INT16 char_code);

/// Called once, after the last training line (also when there was none).
void rec_EndTraining();

/// Called once per test sample. The harness presets the guesses to -1 and the weights to 0; the
/// recognizer writes up to three guesses (character codes) and a weight for each.
void rec_Guess(lpList gesture, LPINT16 g1, LPINT16 g2, LPINT16 g3, LPINT16 w1, LPINT16 w2, LPINT16 w3);
