// The network's forward pass written as plainly as it can be: the loop that use_net's shortcuts
// must match bit for bit (the tests) and that its speed is measured against (the benchmark).
#pragma once

#include <vector>

#include "feature_extraction.h"

/// Each weight file read one record at a time; each unit's sum starts at its bias and adds weight i
/// x input i in ascending order of i. A record the file does not hold whole, and every later one
/// of that layer, counts as weights of 0. Returns the outputs of L1, L2 and Out; prints nothing.
std::vector<std::vector<float>> reference_use_net(const FeatureRecord& record);

/// What one training step leaves, written as plainly: each layer's weights as its file holds them
/// and its biases.
struct ReferenceStep {
  std::vector<float> weights[3];
  std::vector<float> biases[3];
};

/// One training step on |record| from the weight files and biases as they are, each record taken
/// alone: a layer whose file holds fewer whole records than units keeps its file and biases, while
/// the records it does hold still give the error sums of the layer below. Changes nothing.
ReferenceStep reference_train_step(const FeatureRecord& record);
