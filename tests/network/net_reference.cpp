#include "net_reference.h"

#include <cstdio>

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
