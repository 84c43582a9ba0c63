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
    std::vector<float> weights(static_cast<std::size_t>(layer.inputs));
    std::vector<float> out(static_cast<std::size_t>(layer.units));
    bool readable = f != nullptr;
    for (int j = 0; j < layer.units; ++j) {
      double sum = layer.bias[j];
      readable = readable && std::fread(weights.data(), sizeof(float), weights.size(), f) == weights.size();
      if (readable) {
        for (int i = 0; i < layer.inputs; ++i) sum += static_cast<double>(weights[i]) * inputs[i];
      }
      out[j] = static_cast<float>(sigmoid(sum));
    }
    if (f != nullptr) std::fclose(f);
    inputs = out;
    outputs.push_back(out);
  }
  return outputs;
}

namespace {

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
  for (int l = 0; l < NET_OUT; ++l) {
    const double o = out[2][l];
    deltas[l] = o * (1.0 - o) * ((class_codes[l] == record.char_code ? 0.99999 : 0.00001) - o);
  }
  for (int n = 2; n >= 0; --n) {
    const Layer& layer = net_layers[n];
    const std::vector<float> inputs =
        n > 0 ? out[n - 1] : std::vector<float>(record.features, record.features + NET_IN);
    std::vector<float> weights = file_floats(layer.file);
    std::vector<float> biases(layer.bias, layer.bias + layer.units);
    std::vector<double> errors(static_cast<std::size_t>(layer.inputs), 0.0);
    const int whole = static_cast<int>(weights.size()) / layer.inputs;
    for (int u = 0; u < layer.units && u < whole; ++u) {
      for (int i = 0; i < layer.inputs; ++i) {
        float& w = weights[static_cast<std::size_t>(u * layer.inputs + i)];
        errors[i] += static_cast<double>(w) * deltas[u];
        w = static_cast<float>(w + static_cast<double>(inputs[i]) * deltas[u] * rate);
      }
    }
    if (whole >= layer.units) {
      weights.resize(static_cast<std::size_t>(layer.units * layer.inputs));
      for (int u = 0; u < layer.units; ++u) biases[u] = static_cast<float>(biases[u] + deltas[u] * rate);
    } else {
      weights = file_floats(layer.file);  // not replaced
    }
    step.weights[n] = weights;
    step.biases[n] = biases;
    if (n > 0) {
      deltas.assign(static_cast<std::size_t>(layer.inputs), 0.0);
      for (int m = 0; m < layer.inputs; ++m) {
        const double h = out[n - 1][m];
        deltas[m] = h * errors[m] * (1.0 - h);
      }
    }
  }
  return step;
}
