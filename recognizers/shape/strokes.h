// Extent, smoothing and direction strings of the gesture under work.
//
// The three strings write the directions of the smoothed pen path over three alphabets:
// |compass| (E N W S, sectors centred on the axes), |quadrant| (A B C D, the quadrants) and
// |octant| (0 to 7, 45-degree sectors). They run on across strokes and hold at most 8 letters.
#pragma once

#include "gesture.h"

constexpr int MAX_LETTERS = 8;

/// Extent of the gesture under work, set by measure_gesture.
extern INT16 gesture_width;
extern INT16 gesture_height;
/// Direction strings of the gesture under work, zero-terminated.
extern char compass[MAX_LETTERS + 1];
extern char quadrant[MAX_LETTERS + 1];
extern char octant[MAX_LETTERS + 1];

/// Sets gesture_width and gesture_height to the extent of every point of |gesture| (the maxima
/// start at 0, the minima at the first point there is); 0 by 0 for a gesture without points.
void measure_gesture(const List* gesture);

/// Averages the points of *|stroke_ref| forward and backward and removes those closer than
/// max(gesture_width, gesture_height) / 17 to their predecessor. The first and last points stay;
/// *|stroke_ref| receives the possibly moved block.
void smooth_stroke(lpList* stroke_ref);

/// The three letters of direction |theta|, in the order compass, quadrant, octant.
void direction_letters(double theta, char letters[3]);

/// Empties the three strings.
void clear_direction_strings();
/// Appends the directions of the moves of every stroke of |gesture| to the three strings; moves
/// shorter than max(gesture_width, gesture_height) / 12 are merged into the next one.
void make_direction_strings(const List* gesture);
