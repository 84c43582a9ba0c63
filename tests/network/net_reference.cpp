/*
 * Recomputes the forward pass and one training step with plain loops, straight from the weight
 * files and the biases in net_layers. reference_train_step starts from the outputs of
 * reference_use_net, then goes from Out down to L1, turning each layer's error sums into the
 * deltas of the layer below. Both read the files and biases as they stand at the call, so the
 * reference for a training step must be taken before the step under test changes them.
 */
#include "net_reference.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "network.h"

std::vector<std::vector<float>> reference_use_net(const FeatureRecord& record) {
  std::vector<std::vector<float>> outputs;
  std::vector<float> inputs(record.features, record.features + NET_IN);
  for (const Layer& layer : net_layers) {
    std::FILE* f = std::fopen(layer.file, "rb");
    const std::size_t units = static_cast<std::size_t>(layer.units);
    const std::size_t inputs_n = static_cast<std::size_t>(layer.inputs);
    std::vector<float> weights(inputs_n);
    std::vector<float> out(units);
    bool readable = f != nullptr;
    for (std::size_t j = 0; j < units; ++j) {
      double sum = layer.bias[j];
      // Once false, readable stays false and the short circuit skips fread, so a null f is never
      // read and no later record is taken after a short one.
      readable = readable && std::fread(weights.data(), sizeof(float), weights.size(), f) == weights.size();
      if (readable) {
        for (std::size_t i = 0; i < inputs_n; ++i) sum += static_cast<double>(weights[i]) * inputs[i];
      }
      // The sum is kept in double and rounded to float only here; the rounded value is what the
      // next layer takes as input.
      out[j] = static_cast<float>(sigmoid(sum));
    }
    if (f != nullptr) std::fclose(f);
    inputs = out;
    outputs.push_back(out);
  }
  return outputs;
}

namespace {

// A missing file gives an empty vector, which reference_train_step treats as a layer with no whole
// records.
std::vector<float> file_floats(const char* name) {
  std::ifstream in(name, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> floats(bytes.size() / sizeof(float));
  for (std::size_t k = 0; k < floats.size(); ++k) std::memcpy(&floats[k], bytes.data() + 4 * k, 4);
  return floats;
}

}  // namespace

ReferenceStep reference_train_step(const FeatureRecord& record) {
  const std::vector<std::vector<float>> out = reference_use_net(record);
  const double rate = 0.3;
  ReferenceStep step;
  std::vector<double> deltas(NET_OUT);
  for (std::size_t l = 0; l < NET_OUT; ++l) {
    const double o = out[2][l];
    // Output error times the slope of the sigmoid: an output of 0.5 with target 0.99999 gives 0.25
    // x 0.49999 = 0.1249975.
    deltas[l] = o * (1.0 - o) * ((class_codes[l] == record.char_code ? 0.99999 : 0.00001) - o);
  }
  for (int n = 2; n >= 0; --n) {
    const Layer& layer = net_layers[n];
    // These are outputs of the forward pass made before any update, so the changes to upper layers
    // do not reach them.
    const std::vector<float> inputs =
        n > 0 ? out[static_cast<std::size_t>(n - 1)] : std::vector<float>(record.features, record.features + NET_IN);
    std::vector<float> weights = file_floats(layer.file);
    std::vector<float> biases(layer.bias, layer.bias + layer.units);
    const std::size_t units = static_cast<std::size_t>(layer.units);
    const std::size_t inputs_n = static_cast<std::size_t>(layer.inputs);
    std::vector<double> errors(inputs_n, 0.0);
    const std::size_t whole = weights.size() / inputs_n;
    for (std::size_t u = 0; u < units && u < whole; ++u) {
      for (std::size_t i = 0; i < inputs_n; ++i) {
        float& w = weights[u * inputs_n + i];
        // The error sum must take the weight before the next statement changes it.
        errors[i] += static_cast<double>(w) * deltas[u];
        w = static_cast<float>(w + static_cast<double>(inputs[i]) * deltas[u] * rate);
      }
    }
    // Enough whole records: anything past the layer's own size is cut off, and the biases move
    // together with the weights.
    if (whole >= units) {
      weights.resize(units * inputs_n);
      for (std::size_t u = 0; u < units; ++u) biases[u] = static_cast<float>(biases[u] + deltas[u] * rate);
    } else {
      // The loop above has already changed the records it found in memory, so the file's contents
      // are read again.
      weights = file_floats(layer.file);  // not replaced
    }
    step.weights[n] = weights;
    step.biases[n] = biases;
    if (n > 0) {
      // The inputs of this layer are the units of the one below, so inputs_n is also the number of
      // deltas needed next.
      deltas.assign(inputs_n, 0.0);
      for (std::size_t m = 0; m < inputs_n; ++m) {
        const double h = out[static_cast<std::size_t>(n - 1)][m];
        deltas[m] = h * errors[m] * (1.0 - h);
      }
    }
  }
  return step;
}
