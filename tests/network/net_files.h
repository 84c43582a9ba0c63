// Work files of the network for tests: saved networks of chosen weights and whole-file reads. The
// network keeps every work file in the current directory: a test runs in a WorkDir of its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "run_program.h"

/// Weight into unit |unit| of layer |layer| (0 = L1, 1 = L2, 2 = Out) from input |input|.
using WeightRule = std::function<float(int layer, int unit, int input)>;
/// Bias of unit |unit| of layer |layer|.
using BiasRule = std::function<float(int layer, int unit)>;

/// Writes a saved network ("SAVENET.ZUL" layout) to |path|.
void write_savenet(const std::string& path, const WeightRule& weight, const BiasRule& bias);

/// A saved network that tells a stroke rising in v (class slot 0) from a falling one (slot 1) by
/// the sine of its first chord (feature 87). L1 unit 0 takes 60 x the sine, which holds it at one
/// clamp or the other. Each L2 unit follows L1 unit 0 with a weight of +|hidden_gain| (even units)
/// or -|hidden_gain| (odd units) and a bias of -|hidden_gain| / 2 or +|hidden_gain| / 2, so that the
/// even units are high for the rising stroke and the odd ones for the falling. Out unit 0 takes
/// +|out_gain| / 300 from the even L2 units and -|out_gain| / 300 from the odd ones, Out unit 1 the
/// opposite; both have a bias of 0. Every other unit has no weights and a bias of -20, which holds
/// it at the low clamp.
void write_two_class_net(const std::string& path, float hidden_gain, float out_gain);

/// The file's bytes as little-endian singles.
std::vector<float> read_floats(const std::string& path);
bool file_exists(const std::string& path);
