/*
 * Builds saved networks in memory from two callables, writes them in one go, and reads work files
 * back as floats. write_savenet alone knows the byte layout; write_two_class_net only hands it the
 * rules for weights and biases. UNITS and INPUTS drive the loops and must agree with the four
 * sizes written as the header.
 */
#include "net_files.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

const int UNITS[3] = {600, 600, 65};
const int INPUTS[3] = {148, 600, 600};
constexpr int SINE_OF_FIRST_CHORD = 87;
constexpr float SINE_WEIGHT = 60.0f;
constexpr float HELD_LOW = -20.0f;

// Low byte first whatever the host's order: 600 (0x0258) goes out as 58 02.
void put16(std::string& out, int v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put_float(std::string& out, float f) {
  char bytes[4];
  std::memcpy(bytes, &f, 4);
  out.append(bytes, 4);
}

}  // namespace

void write_savenet(const std::string& path, const WeightRule& weight, const BiasRule& bias) {
  std::string out;
  for (int v : {148, 600, 600, 65}) put16(out, v);
  // The weights of all three layers precede the first bias: 88,800 + 360,000 + 39,000 floats, then
  // 1,265 biases.
  for (int layer = 0; layer < 3; ++layer)
    for (int u = 0; u < UNITS[layer]; ++u)
      for (int i = 0; i < INPUTS[layer]; ++i) put_float(out, weight(layer, u, i));
  for (int layer = 0; layer < 3; ++layer)
    for (int u = 0; u < UNITS[layer]; ++u) put_float(out, bias(layer, u));
  std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

void write_two_class_net(const std::string& path, float hidden_gain, float out_gain) {
  write_savenet(
      path,
      [=](int layer, int unit, int input) {
        if (layer == 0) return unit == 0 && input == SINE_OF_FIRST_CHORD ? SINE_WEIGHT : 0.0f;
        const float sign = input % 2 == 0 ? 1.0f : -1.0f;
        if (layer == 1) return input == 0 ? (unit % 2 == 0 ? hidden_gain : -hidden_gain) : 0.0f;
        // With 300 even inputs near 1 and 300 odd ones near 0 the sum comes to about +out_gain,
        // and to about -out_gain when they swap.
        if (unit == 0) return sign * out_gain / 300;
        if (unit == 1) return -sign * out_gain / 300;
        return 0.0f;
      },
      [=](int layer, int unit) {
        if (layer == 0) return unit == 0 ? 0.0f : HELD_LOW;
        // Half the weight centres the sum: for a gain of 30 an L1 output near 1 gives +15 in an
        // even unit, one near 0 gives -15.
        if (layer == 1) return unit % 2 == 0 ? -hidden_gain / 2 : hidden_gain / 2;
        return unit < 2 ? 0.0f : HELD_LOW;
      });
}

std::vector<float> read_floats(const std::string& path) {
  const std::string bytes = file_contents(path);
  // The division drops a trailing part of fewer than 4 bytes; an empty file gives an empty vector.
  std::vector<float> v(bytes.size() / 4);
  std::memcpy(v.data(), bytes.data(), v.size() * 4);
  return v;
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }
