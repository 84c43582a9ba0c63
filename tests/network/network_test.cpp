// The network: activation, weight files, saved network, forward pass and training steps against
// hand computations, failures of the work files, and the recognizer's entry points.
#include "network.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "gesture_builder.h"
#include "h_mem.h"
#include "net_files.h"
#include "net_io.h"
#include "net_reference.h"
#include "platform.h"
#include "recognizer.h"
#include "training.h"

namespace {

using namespace std::string_literals;

constexpr long W1_BYTES = 355200, W2_BYTES = 1440000, W3_BYTES = 156000;
const char* const WEIGHT_FILES[3] = {"w1.dat", "w2.dat", "w3.dat"};

FixtureGesture rising() { return line_gesture(500, 500, 2, 1, 50); }
FixtureGesture falling() { return line_gesture(500, 600, 2, -1, 50); }

// Runs |f| with standard output captured; returns what it printed.
template <typename F>
std::string printed(F f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The saved network holds whatever the weight files and the bias vectors hold.
std::string expected_savenet() {
  std::string bytes("\x94\x00\x58\x02\x58\x02\x41\x00", 8);
  for (const char* file : WEIGHT_FILES) bytes += file_contents(file);
  for (const Layer& layer : net_layers) bytes.append(reinterpret_cast<const char*>(layer.bias), bias_size(layer));
  return bytes;
}

// The weight a fresh network draws from generator value |r|.
float drawn_weight(UINT32 r) {
  const INT32 q = static_cast<INT32>(r) * 1000 / 32768;  // one of 1,000 steps: the division is meant
  return static_cast<float>((q - 500) / 500.0);
}

// The generator of the weights, written out: next = next x 1103515245 + 12345, value = next / 65536
// mod 32768.
struct Generator {
  UINT32 next;
  UINT32 operator()() {
    next = next * 1103515245u + 12345u;
    return (next / 65536u) % 32768u;
  }
};

void expect_fresh_bias_ramp() {
  for (const Layer& layer : net_layers)
    for (int i = 0; i < layer.units; ++i)
      ASSERT_EQ(layer.bias[i], static_cast<float>(i * 4.0 / layer.units - 2.0)) << layer.file << " " << i;
  EXPECT_NEAR(net_layers[0].bias[599], 1.99333, 1e-5);
  EXPECT_NEAR(net_layers[2].bias[64], 1.93846, 1e-5);
}

TEST(Sigmoid, LogisticUpToTheLimitsClampedBeyond) {
  const struct {
    double x;
    double expected;
  } cases[] = {
      {0.0, 0.5},
      {1.0, 1.0 / (1.0 + std::exp(-1.0))},
      {11.5129, 1.0 / (1.0 + std::exp(-11.5129))},
      {-11.5129, 1.0 / (1.0 + std::exp(11.5129))},
      {11.512900001, 0.99999},
      {-11.512900001, 0.00001},
      {1000.0, 0.99999},
      {-1000.0, 0.00001},
      {INFINITY, 0.99999},
      {-INFINITY, 0.00001},
  };
  for (const auto& c : cases) EXPECT_EQ(sigmoid(c.x), c.expected) << c.x;
  // No visible step at the limits.
  EXPECT_NEAR(sigmoid(11.5129), 0.99999, 1e-9);
  EXPECT_NEAR(sigmoid(-11.5129), 0.00001, 1e-9);
}

TEST(WeightFiles, FreshNetworkDrawsEveryWeightInFileOrder) {
  WorkDir work;
  const UINT32 before = static_cast<UINT32>(plat_Time());
  const std::string out = printed([] { INIT_NET(); });
  const UINT32 after = static_cast<UINT32>(plat_Time());
  EXPECT_TRUE(contains(out,
                       "Can not open file to load net\n"
                       "w1 -- Records are now on disk \n"
                       "w2 -- Records are now on disk \n"
                       "w3 -- Records are now on disk \n"))
      << out;
  const std::vector<float> w1 = read_floats("w1.dat"), w2 = read_floats("w2.dat"), w3 = read_floats("w3.dat");
  ASSERT_EQ(4 * w1.size(), W1_BYTES);
  ASSERT_EQ(4 * w2.size(), W2_BYTES);
  ASSERT_EQ(4 * w3.size(), W3_BYTES);
  // Seeded with the calendar time: one of the seconds the call spanned reproduces all three files.
  bool reproduced = false;
  for (UINT32 seed = before; seed <= after && !reproduced; ++seed) {
    Generator g{seed};
    reproduced = true;
    for (const std::vector<float>* file : {&w1, &w2, &w3})
      for (float w : *file) reproduced = reproduced && w == drawn_weight(g());
  }
  EXPECT_TRUE(reproduced);
  float low = 1, high = -1;
  for (float w : w2) low = std::fmin(low, w), high = std::fmax(high, w);
  EXPECT_EQ(low, -1.0f);
  EXPECT_EQ(high, 0.998f);
  expect_fresh_bias_ramp();
}

TEST(SavedNetwork, HeaderWeightFilesAndBiasesByteForByte) {
  WorkDir work;
  printed([] { INIT_NET(); });
  ASSERT_TRUE(save_net());
  const std::string saved = file_contents("SAVENET.ZUL");
  EXPECT_EQ(static_cast<long>(saved.size()), 1956268L);
  EXPECT_EQ(saved, expected_savenet());
  EXPECT_EQ(saved.substr(355208, 8), file_contents("w2.dat").substr(0, 8));
  EXPECT_EQ(saved.substr(1951208, 4), std::string(reinterpret_cast<const char*>(net_layers[0].bias), 4));
  EXPECT_FALSE(file_exists("SAVENET.TMP"));
}

TEST(SavedNetwork, ReloadRecreatesTheWeightFilesWithoutDrawing) {
  WorkDir work;
  write_savenet(
      "SAVENET.ZUL",
      [](int layer, int unit, int input) { return static_cast<float>(layer * 1000 + unit + input / 1024.0); },
      [](int layer, int unit) { return static_cast<float>(-layer - unit / 64.0); });
  const std::string file = file_contents("SAVENET.ZUL");
  const std::string out = printed([] { INIT_NET(); });
  EXPECT_FALSE(contains(out, "Can not open file to load net"));
  EXPECT_FALSE(contains(out, "Records are now on disk"));
  EXPECT_EQ(file_contents("w1.dat"), file.substr(8, W1_BYTES));
  EXPECT_EQ(file_contents("w2.dat"), file.substr(8 + W1_BYTES, W2_BYTES));
  EXPECT_EQ(file_contents("w3.dat"), file.substr(8 + W1_BYTES + W2_BYTES, W3_BYTES));
  EXPECT_EQ(net_layers[1].bias[64], -1.0f - 1.0f);
  EXPECT_EQ(expected_savenet(), file);  // the biases too
}

TEST(SavedNetwork, UnfitFilesAreReportedAndFreshWeightsDrawn) {
  const std::string good = [] {
    WorkDir work;
    write_savenet(
        "SAVENET.ZUL", [](int, int, int) { return 0.25f; }, [](int, int) { return 0.5f; });
    return file_contents("SAVENET.ZUL");
  }();
  std::string other_sizes = good;
  other_sizes[6] = 64;
  const struct {
    const char* what;
    std::string file;
    std::string message;
  } cases[] = {
      {"other layer sizes", other_sizes, "Incompatible SAVENET file\n"},
      {"cut short", good.substr(0, good.size() - 1), "SAVENET file has 1956267 bytes, not 1956268\n"},
      {"too long", good + "x", "SAVENET file has 1956269 bytes, not 1956268\n"},
      {"header cut short", good.substr(0, 5), "Can not read parms of SAVENET file\n"},
  };
  for (const auto& c : cases) {
    WorkDir work;
    work.dir().write("SAVENET.ZUL", c.file);
    const std::string out = printed([] { INIT_NET(); });
    EXPECT_TRUE(contains(out, c.message + "w1 -- Records are now on disk \n")) << c.what << ":\n" << out;
    EXPECT_EQ(file_contents("SAVENET.ZUL"), c.file) << c.what;
    EXPECT_NE(read_floats("w1.dat")[0], 0.25f) << c.what;
    expect_fresh_bias_ramp();
  }
}

// Faults of the work files, through the file layer.
struct Faults {
  const char* fail_create = nullptr;  // this file cannot be created, the first |fail_times| times
  int fail_times = 1;
  long write_budget = -1;  // bytes every later write may still move; -1 unlimited
};
Faults faults;

int faulty_create(const char* name) {
  if (faults.fail_create != nullptr && std::strcmp(name, faults.fail_create) == 0 && faults.fail_times > 0) {
    --faults.fail_times;
    return -1;
  }
  return NET_IO_SYSTEM.create(name);
}

long faulty_write(int fd, const void* buf, std::size_t n) {
  if (faults.write_budget < 0) return NET_IO_SYSTEM.write(fd, buf, n);
  const long put =
      NET_IO_SYSTEM.write(fd, buf, std::min<std::size_t>(n, static_cast<std::size_t>(faults.write_budget)));
  if (put > 0) faults.write_budget -= put;
  return put;
}

class NetworkFaults : public testing::Test {
 protected:
  void SetUp() override {
    faults = Faults{};
    net_io.create = faulty_create;
    net_io.write = faulty_write;
  }
  void TearDown() override { net_io = NET_IO_SYSTEM; }
};

TEST_F(NetworkFaults, SaveThatCannotCompleteKeepsTheOldFile) {
  WorkDir work;
  printed([] { INIT_NET(); });
  ASSERT_TRUE(save_net());
  const std::string old_file = file_contents("SAVENET.ZUL");
  net_layers[0].bias[0] = 42.0f;  // a change the failed saves must not show

  faults.write_budget = 100000;
  std::string out = printed([] { EXPECT_FALSE(save_net()); });
  EXPECT_EQ(out, "Can not write SAVENET.TMP in save_net\nSAVENET.ZUL left as it was\n");
  faults.write_budget = -1;

  ASSERT_EQ(std::rename("w2.dat", "w2.away"), 0);
  out = printed([] { EXPECT_FALSE(save_net()); });
  EXPECT_EQ(out, "Can not open w2.dat in save_net\nSAVENET.ZUL left as it was\n");
  ASSERT_EQ(std::rename("w2.away", "w2.dat"), 0);

  faults.fail_create = "SAVENET.TMP";
  out = printed([] { EXPECT_FALSE(save_net()); });
  EXPECT_EQ(out, "Can not open file to save net\n");

  EXPECT_EQ(file_contents("SAVENET.ZUL"), old_file);
  EXPECT_FALSE(file_exists("SAVENET.TMP"));
}

TEST_F(NetworkFaults, LoadThatCannotRecreateAWeightFileDrawsFreshWeights) {
  WorkDir work;
  write_savenet(
      "SAVENET.ZUL", [](int, int, int) { return 0.25f; }, [](int, int) { return 0.5f; });
  faults.fail_create = "temp_1.dat";  // every weight file is re-created under this name
  const std::string out = printed([] { INIT_NET(); });
  EXPECT_TRUE(contains(out,
                       "Can not open temp_1.dat in load_net\nw1 -- Records are now on disk \n"
                       "w2 -- Records are now on disk \nw3 -- Records are now on disk \n"))
      << out;
  EXPECT_NE(read_floats("w1.dat")[0], 0.25f);
  expect_fresh_bias_ramp();
}

// The forward pass of a network whose sums have closed forms, on the features 1 and 2:
// L1 unit u: 0.5 x 1 +- 0.25 x 2 (+ for u < 300), so s(1) or s(0) = 0.5;
// L2 unit m: 300 x (s(1) - 0.5) / 1024, the same for every m, giving h;
// Out unit k: 600 x h x (k - 32) / 4096.
struct HandNet {
  static float w1(int u, int i) { return i == 0 ? 0.5f : i == 1 ? (u < 300 ? 0.25f : -0.25f) : 0.0f; }
  static float w2(int, int j) { return j < 300 ? 1.0f / 1024 : -1.0f / 1024; }
  static float w3(int k, int) { return static_cast<float>(k - 32) / 4096.0f; }
  static void save() {
    write_savenet(
        "SAVENET.ZUL",
        [](int layer, int unit, int input) {
          return layer == 0 ? w1(unit, input) : layer == 1 ? w2(unit, input) : w3(unit, input);
        },
        [](int, int) { return 0.0f; });
  }
  static FeatureRecord record(INT16 code) {
    FeatureRecord r{};
    r.char_code = code;
    r.features[0] = 1.0f;
    r.features[1] = 2.0f;
    return r;
  }
  const double s1 = static_cast<float>(1.0 / (1.0 + std::exp(-1.0)));
  const double h = static_cast<float>(sigmoid(300.0 * (s1 - 0.5) / 1024));
  double out(int k) const { return static_cast<float>(sigmoid(600.0 * h * (k - 32) / 4096)); }
};

class HandComputation : public testing::Test {
 protected:
  void SetUp() override {
    HandNet::save();
    printed([] { INIT_NET(); });
    for (INT16& slot : class_codes) slot = 0;
    class_codes[0] = 'A';
  }
  WorkDir work;
  HandNet net;
};

TEST_F(HandComputation, ForwardPass) {
  use_net(HandNet::record(0));
  EXPECT_EQ(net_layers[0].out[0], static_cast<float>(net.s1));
  EXPECT_EQ(net_layers[0].out[599], 0.5f);
  EXPECT_FLOAT_EQ(net_layers[1].out[0], static_cast<float>(net.h));
  EXPECT_FLOAT_EQ(net_layers[1].out[599], static_cast<float>(net.h));
  EXPECT_NEAR(net.h, 0.516917, 1e-6);
  for (int k : {0, 31, 32, 33, 64}) EXPECT_FLOAT_EQ(net_layers[2].out[k], static_cast<float>(net.out(k))) << k;
  EXPECT_EQ(net_layers[2].out[32], 0.5f);

  // A weight file that cannot be read counts as weights of 0: that layer's outputs come from the
  // biases alone (all 0 here, so 0.5), and the next layer sums them.
  ASSERT_EQ(std::remove("w2.dat"), 0);
  const std::string out = printed([] { use_net(HandNet::record(0)); });
  EXPECT_EQ(out, "Can not open w2.dat in use_net\n");
  EXPECT_EQ(net_layers[1].out[7], 0.5f);
  EXPECT_FLOAT_EQ(net_layers[2].out[64], static_cast<float>(sigmoid(600.0 * 0.5 * 32 / 4096)));
}

TEST_F(HandComputation, OneTrainingStep) {
  PassTotals totals;
  const std::string trace = printed([&] { train_on_record(HandNet::record('A'), 0, totals); });
  const double rate = 0.3;
  double delta[65];
  double l2_error = 0.0, sum_sqrs = 0.0;
  for (int k = 0; k < 65; ++k) {
    const double o = net.out(k);
    delta[k] = o * (1 - o) * ((k == 0 ? 0.99999 : 0.00001) - o);
    const double e = k == 0 ? 1 - o : o;
    sum_sqrs += e * e;
    l2_error += HandNet::w3(k, 0) * delta[k];
  }
  EXPECT_EQ(totals.over, 65);  // every output is 0.16 to 0.84 away from its target
  EXPECT_NEAR(totals.sum_sqrs, sum_sqrs, 1e-9);
  char line[128];
  std::snprintf(line, sizeof line, " 0 A | %7.5f %7.5f %7.5f %7.5f %7.5f %7.5f %7.5f%11.5f\n", net.out(0), net.out(1),
                net.out(2), net.out(3), net.out(4), net.out(5), net.out(6), sum_sqrs);
  EXPECT_EQ(trace, line);

  // Output layer: biases and weights move by delta x rate, times the L2 output for the weights.
  const std::vector<float> w3 = read_floats("w3.dat");
  for (int k : {0, 1, 32, 64}) {
    EXPECT_FLOAT_EQ(net_layers[2].bias[k], static_cast<float>(delta[k] * rate)) << k;
    EXPECT_FLOAT_EQ(w3[static_cast<std::size_t>(600 * k + 17)],
                    static_cast<float>(HandNet::w3(k, 17) + net.h * delta[k] * rate))
        << k;
  }
  // L2: the error sums come from the output weights before their change.
  const double delta2 = net.h * l2_error * (1 - net.h);
  const std::vector<float> w2 = read_floats("w2.dat");
  EXPECT_FLOAT_EQ(net_layers[1].bias[5], static_cast<float>(delta2 * rate));
  EXPECT_FLOAT_EQ(w2[600 * 5 + 0], static_cast<float>(HandNet::w2(5, 0) + net.s1 * delta2 * rate));
  EXPECT_FLOAT_EQ(w2[600 * 5 + 599], static_cast<float>(HandNet::w2(5, 599) + 0.5 * delta2 * rate));
  // L1: error sum j = 600 x w2(., j) x delta2; only the two non-zero features move their weights.
  const double delta1_low = net.s1 * (600.0 / 1024 * delta2) * (1 - net.s1);
  const double delta1_high = 0.5 * (-600.0 / 1024 * delta2) * 0.5;
  const std::vector<float> w1 = read_floats("w1.dat");
  EXPECT_FLOAT_EQ(net_layers[0].bias[0], static_cast<float>(delta1_low * rate));
  EXPECT_FLOAT_EQ(net_layers[0].bias[599], static_cast<float>(delta1_high * rate));
  EXPECT_FLOAT_EQ(w1[0], static_cast<float>(0.5 + 1.0 * delta1_low * rate));
  EXPECT_FLOAT_EQ(w1[1], static_cast<float>(0.25 + 2.0 * delta1_low * rate));
  EXPECT_FLOAT_EQ(w1[148 * 599 + 1], static_cast<float>(-0.25 + 2.0 * delta1_high * rate));
  EXPECT_EQ(w1[148 * 599 + 2], 0.0f);
  EXPECT_FALSE(file_exists("temp_1.dat"));
}

TEST_F(HandComputation, UpdateThatCannotCompleteLeavesTheLayerAsItWas) {
  const std::string before[3] = {file_contents("w1.dat"), file_contents("w2.dat"), file_contents("w3.dat")};
  PassTotals totals;
  net_io.create = [](const char* name) {
    return std::strcmp(name, "temp_1.dat") == 0 ? -1 : NET_IO_SYSTEM.create(name);
  };
  std::string out = printed([&] { train_on_record(HandNet::record('A'), 1, totals); });
  EXPECT_EQ(out,
            "Can not open temp_1.dat in TRAIN_NET\nCan not open temp_1.dat in TRAIN_NET\n"
            "Can not open temp_1.dat in TRAIN_NET\n");
  // A write that stops short: every update is abandoned.
  net_io.create = NET_IO_SYSTEM.create;
  net_io.write = [](int fd, const void* buf, std::size_t n) { return NET_IO_SYSTEM.write(fd, buf, n / 2); };
  out = printed([&] { train_on_record(HandNet::record('A'), 1, totals); });
  net_io = NET_IO_SYSTEM;
  EXPECT_EQ(out,
            "Error updating w3.dat in TRAIN_NET; it stays as it was\n"
            "Error updating w2.dat in TRAIN_NET; it stays as it was\n"
            "Error updating w1.dat in TRAIN_NET; it stays as it was\n");
  for (int n = 0; n < 3; ++n) EXPECT_EQ(file_contents(WEIGHT_FILES[n]), before[n]) << WEIGHT_FILES[n];
  EXPECT_EQ(net_layers[2].bias[0], 0.0f);
  EXPECT_FALSE(file_exists("temp_1.dat"));
  EXPECT_EQ(totals.over, 130);  // the errors are still counted

  // No room on the disk ends the run; the weight file stays as it was.
  EXPECT_EXIT(
      {
        net_io.write = [](int, const void*, std::size_t) {
          errno = ENOSPC;
          return -1L;
        };
        train_on_record(HandNet::record('A'), 1, totals);
      },
      testing::ExitedWithCode(255),
      "^Can not write temp_1.dat to update w3.dat in TRAIN_NET: No space left on device; every weight file is whole, "
      "SAVENET.ZUL as last saved\n$");
  EXPECT_EXIT(
      {
        net_io.create = [](const char*) {
          errno = EDQUOT;
          return -1;
        };
        save_net();
      },
      testing::ExitedWithCode(255), "^Can not create SAVENET.TMP in save_net: Disk quota exceeded; SAVENET.ZUL left");
  for (int n = 0; n < 3; ++n) EXPECT_EQ(file_contents(WEIGHT_FILES[n]), before[n]) << WEIGHT_FILES[n];
  EXPECT_FALSE(file_exists("temp_1.dat"));
}

// Weights, biases and features of many magnitudes and both signs, the same on every run, so that a
// sum formed in another order or from another record shows in the outputs.
float scrambled(int layer, int unit, int input) {
  const UINT32 a = static_cast<UINT32>(layer), b = static_cast<UINT32>(unit), c = static_cast<UINT32>(input);
  UINT32 h = a * 2654435761u ^ (b + 0x9e3779b9u) * 40503u ^ (c + 17u) * 2246822519u;
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  return static_cast<float>(std::ldexp((static_cast<int>(h % 2001) - 1000) / 1000.0, static_cast<int>(h >> 28) - 16));
}

class BlockedPasses : public testing::Test {
 protected:
  void SetUp() override {
    write_savenet(
        "SAVENET.ZUL", [](int layer, int unit, int input) { return scrambled(layer, unit, input); },
        [](int layer, int unit) { return scrambled(layer + 7, unit, 99) / 64; });
    printed([] { INIT_NET(); });
    for (int n = 0; n < 3; ++n) files[n] = file_contents(WEIGHT_FILES[n]);
    record.char_code = 'A';
    for (int i = 0; i < NET_IN; ++i) record.features[i] = scrambled(9, 9, i) * 4;
  }
  WorkDir work;
  std::string files[3];
  FeatureRecord record{};
};

TEST_F(BlockedPasses, EqualsThePlainLoopWhereverAWeightFileEnds) {
  // Units go in blocks of 8: L1 and L2 hold 75 blocks, Out 8 and a last block of one unit. A file
  // cut short leaves a block with fewer whole records, down to none.
  const struct {
    const char* what;
    int layer;         // whose file is cut, -1 for none
    long records_cut;  // whole records kept, in 1/4-record steps (x4)
  } cases[] = {
      {"whole files", -1, 0},
      {"w1.dat empty", 0, 0},
      {"w1.dat inside the first block's fourth record", 0, 4 * 3 + 1},
      {"w2.dat at a block's end", 1, 4 * 16},
      {"w2.dat one record short of a block's end", 1, 4 * (8 * 10 + 7)},
      {"w2.dat inside a block's first record", 1, 4 * 8 * 40 + 3},
      {"w3.dat inside its last single-unit block", 2, 4 * 64 + 2},
      {"w3.dat five records into its last full block", 2, 4 * (8 * 7 + 5)},
      {"w3.dat one byte short", 2, -1},
  };
  for (const auto& c : cases) {
    for (int n = 0; n < 3; ++n) {
      std::string bytes = files[n];
      if (n == c.layer) {
        const std::size_t record_bytes = 4 * static_cast<std::size_t>(net_layers[n].inputs);
        bytes.resize(c.records_cut < 0 ? bytes.size() - 1 : record_bytes * static_cast<std::size_t>(c.records_cut) / 4);
      }
      work.dir().write(WEIGHT_FILES[n], bytes);
    }
    const std::string out = printed([&] { use_net(record); });
    const std::string message = c.layer < 0 ? "" : "Can not read "s + WEIGHT_FILES[c.layer] + " in use_net\n";
    EXPECT_EQ(out, message) << c.what;
    const std::vector<std::vector<float>> expected = reference_use_net(record);
    for (int n = 0; n < 3; ++n) {
      const Layer& layer = net_layers[n];
      EXPECT_EQ(std::memcmp(layer.out, expected[static_cast<std::size_t>(n)].data(),
                            4 * static_cast<std::size_t>(layer.units)),
                0)
          << c.what << ": outputs of layer " << n;
    }
  }
  // The outputs show the sums: most of them lie between the clamps.
  const std::vector<std::vector<float>> expected = reference_use_net(record);
  for (const std::vector<float>& layer : expected) {
    std::size_t unclamped = 0;
    for (float o : layer) unclamped += o > 0.001f && o < 0.999f;
    EXPECT_GT(unclamped, layer.size() * 3 / 4);
  }
}

TEST_F(BlockedPasses, TrainingStepEqualsThePlainLoopWhereverAWeightFileEnds) {
  for (INT16& slot : class_codes) slot = 0;
  class_codes[0] = 'B', class_codes[1] = 'A';
  const struct {
    const char* what;
    int layer;                // whose file is cut, -1 for none
    std::size_t records_cut;  // whole records kept, in 1/4-record steps (x4)
  } cases[] = {
      {"whole files", -1, 0},
      {"w3.dat five records into its last full block", 2, 4 * (8 * 7 + 5) + 1},
      {"w3.dat inside its last single-unit block", 2, 4 * 64 + 3},
      {"w2.dat inside a block's third record", 1, 4 * (8 * 30 + 2) + 2},
      {"w1.dat at a block's end", 0, 4 * 8 * 5},
  };
  float biases[3][NET_L1];
  for (int n = 0; n < 3; ++n)
    std::memcpy(biases[n], net_layers[n].bias, 4 * static_cast<std::size_t>(net_layers[n].units));
  for (const auto& c : cases) {
    for (int n = 0; n < 3; ++n) {
      std::string bytes = files[n];
      if (n == c.layer) bytes.resize(4 * static_cast<std::size_t>(net_layers[n].inputs) * c.records_cut / 4);
      work.dir().write(WEIGHT_FILES[n], bytes);
      std::memcpy(net_layers[n].bias, biases[n], 4 * static_cast<std::size_t>(net_layers[n].units));
    }
    const ReferenceStep expected = reference_train_step(record);
    PassTotals totals;
    const std::string out = printed([&] { train_on_record(record, 1, totals); });
    const std::string message =
        c.layer < 0 ? "" : "Error updating "s + WEIGHT_FILES[c.layer] + " in TRAIN_NET; it stays as it was\n";
    EXPECT_TRUE(contains(out, message)) << c.what << ":\n" << out;
    for (int n = 0; n < 3; ++n) {
      const Layer& layer = net_layers[n];
      EXPECT_TRUE(read_floats(WEIGHT_FILES[n]) == expected.weights[n]) << c.what << ": " << WEIGHT_FILES[n];
      EXPECT_EQ(std::memcmp(layer.bias, expected.biases[n].data(), 4 * static_cast<std::size_t>(layer.units)), 0)
          << c.what << ": biases of layer " << n;
    }
    EXPECT_FALSE(file_exists("temp_1.dat")) << c.what;
  }
}

// The recognizer's entry points, with the standard output captured.
class Recognizer : public testing::Test {
 protected:
  void train(const FixtureGesture& g, INT16 code) {
    GestureHolder holder(g);
    printed([&] { rec_Train(holder.get(), code); });
  }
  struct Answer {
    INT16 g[3] = {-1, -1, -1};
    INT16 w[3] = {0, 0, 0};
  };
  Answer guess(const FixtureGesture& g) {
    GestureHolder holder(g);
    Answer a;
    printed([&] { rec_Guess(holder.get(), &a.g[0], &a.g[1], &a.g[2], &a.w[0], &a.w[1], &a.w[2]); });
    return a;
  }
  WorkDir work;
};

TEST_F(Recognizer, ScratchFileHoldsOneRecordPerSampleInCallOrder) {
  write_two_class_net("SAVENET.ZUL", 30.0f, 30.0f);  // trained already: one pass
  printed([] { rec_InitRecognizer(); });
  const FixtureGesture samples[] = {rising(), falling(), {}, rising()};
  const INT16 codes[] = {'A', 'B', 0, 'A'};
  for (int i = 0; i < 4; ++i) train(samples[i], codes[i]);
  printed([] { rec_EndTraining(); });  // closes the scratch file (and trains on it)
  std::string expected;
  for (int i = 0; i < 4; ++i) {
    GestureHolder holder(samples[i]);
    FeatureRecord r;
    printed([&] { extract_features(holder.get(), codes[i], r); });
    BYTE bytes[FEATURE_RECORD_BYTES];
    encode_record(r, bytes);
    expected.append(reinterpret_cast<const char*>(bytes), FEATURE_RECORD_BYTES);
  }
  EXPECT_EQ(file_contents("SCRATCH.ZUL"), expected);
  EXPECT_EQ(expected.substr(594, 2), "B\0"s);
  const INT16 table[4] = {'A', 'B', 0, 0};  // code 0 takes no slot, a repeated code its old one
  EXPECT_EQ(std::memcmp(class_codes, table, sizeof table), 0);
}

TEST_F(Recognizer, ClassTableHolds65CodesAndSaysSoOnce) {
  printed([] { rec_InitRecognizer(); });
  GestureHolder holder(rising());
  std::string out;
  for (int code = 1; code <= 67; ++code) out += printed([&] { rec_Train(holder.get(), static_cast<INT16>(code)); });
  EXPECT_EQ(class_codes[64], 65);
  const std::string message = "\nClass table full: char B and later new codes have no output unit\n";
  EXPECT_TRUE(contains(out, "Halvek ch= B   Features : 148    1.0\n" + message + "Halvek ch= C "));
  EXPECT_EQ(out.find(message), out.rfind(message));
  EXPECT_EQ(file_contents("SCRATCH.ZUL").size(), 67u * 594);  // every sample is still written
}

TEST_F(Recognizer, ConvergesOnATinySeparableSet) {
  // Every hidden unit already tells the two apart; the output units start at 0.5 and must learn.
  write_two_class_net("SAVENET.ZUL", 3.0f, 0.0f);
  printed([] { rec_InitRecognizer(); });
  train(rising(), 'A');
  train(falling(), 'B');
  const std::string out = printed([] { rec_EndTraining(); });
  EXPECT_TRUE(contains(out,
                       " 0 A | 0.50000 0.50000 0.00001 0.00001 0.00001 0.00001 0.00001    0.50000\n\n"
                       "Iter 0 In 148 L1 600 L2 600 Out 65 Tol  0.0100 Over 4 SumSqrs    2.3721\n"))
      << out;
  EXPECT_TRUE(contains(out,
                       "\nIter 68 In 148 L1 600 L2 600 Out 65 Tol  0.0100 Over 2 SumSqrs    0.0002\n"
                       " 0 A | 0.99006 0.00994 0.00001 0.00001 0.00001 0.00001 0.00001    0.00020\n\n"
                       "Iter 69 In 148 L1 600 L2 600 Out 65 Tol  0.0100 Over 0 SumSqrs    0.0002\n"
                       "Ended Neural Net Training\nnet training count: 0\nEndTraining -- End\n"))
      << out;
  const Answer a = guess(rising());
  EXPECT_EQ(a.g[0], 'A');
  EXPECT_EQ(a.g[1], 'B');
  EXPECT_EQ(a.g[2], 0);
  EXPECT_GE(a.w[0], 990);
  EXPECT_LE(a.w[1], 10);
  EXPECT_EQ(a.w[2], 0);
  EXPECT_EQ(guess(falling()).g[0], 'B');
}

TEST_F(Recognizer, TraceShowsSamples0To27OfAPass) {
  // 31 samples, A and B in turn, and one of code 0 that takes no sample number.
  write_two_class_net("SAVENET.ZUL", 30.0f, 30.0f);  // trained already: one pass
  printed([] { rec_InitRecognizer(); });
  for (int i = 0; i < 31; ++i) {
    train(i % 2 == 0 ? rising() : falling(), i % 2 == 0 ? 'A' : 'B');
    if (i == 1) train(rising(), 0);
  }
  const std::string out = printed([] { rec_EndTraining(); });
  std::string labels;
  for (std::size_t at = out.find(" | "); at != std::string::npos; at = out.find(" | ", at + 1))
    labels += out.substr(at - 4, 4) + ",";
  EXPECT_EQ(labels, " 0 A, 3 B, 6 A, 9 B,12 A,15 B,18 A,21 B,24 A,27 B,");
  EXPECT_TRUE(contains(out, " Over 0 SumSqrs    0.0000\nEnded Neural Net Training\n")) << out;
}

TEST_F(Recognizer, GuessesAreTheStrongestFilledSlotsLowerSlotFirstOnEqualOutputs) {
  // Out units 0 and 1 have no weights and no bias: both give exactly 0.5; unit 2 is held low.
  write_two_class_net("SAVENET.ZUL", 30.0f, 0.0f);
  printed([] { INIT_NET(); });
  const struct {
    INT16 table[4];
    Answer expected;
  } cases[] = {
      {{'A', 'B', 'C', 0}, {{'A', 'B', 'C'}, {500, 500, 0}}},
      {{'B', 'A', 'C', 0}, {{'B', 'A', 'C'}, {500, 500, 0}}},
      {{0, 'B', 'C', 0}, {{'B', 'C', 0}, {500, 0, 0}}},  // unit 0 has no class: never guessed
      {{'A', 0, 0, 0}, {{'A', 0, 0}, {500, 0, 0}}},      // fewer than three classes
  };
  for (const auto& c : cases) {
    for (INT16& slot : class_codes) slot = 0;
    std::memcpy(class_codes, c.table, sizeof c.table);
    const Answer a = guess(rising());
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(a.g[j], c.expected.g[j]) << c.table[0] << " guess " << j;
      EXPECT_EQ(a.w[j], c.expected.w[j]) << c.table[0] << " guess " << j;
    }
  }
}

TEST_F(Recognizer, EmptyTrainingSetTrainsOnePassAndGuessesNothing) {
  printed([] { rec_InitRecognizer(); });
  train(rising(), 0);  // skipped: the pass has nothing to train on
  const std::string out = printed([] { rec_EndTraining(); });
  EXPECT_TRUE(contains(out,
                       "\nIter 0 In 148 L1 600 L2 600 Out 65 Tol  0.0100 Over 0 SumSqrs    0.0000\n"
                       "Ended Neural Net Training\nnet training count: 0\nEndTraining -- End\n"))
      << out;
  EXPECT_FALSE(contains(out, "Iter 1"));
  const Answer a = guess(rising());
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(a.g[j], 0);
    EXPECT_EQ(a.w[j], 0);
  }
}

// Fatal failures end the program with their status; standard output goes to the error stream here
// so that the messages can be matched.
void to_error_stream() { dup2(STDERR_FILENO, STDOUT_FILENO); }

TEST_F(Recognizer, FatalFailures) {
  GestureHolder holder(rising());
  EXPECT_EXIT(
      {
        to_error_stream();
        net_io.write = [](int, const void*, std::size_t) { return 0L; };  // a disk that is full
        rec_InitRecognizer();
        rec_Train(holder.get(), 'A');
      },
      testing::ExitedWithCode(2), "Error writing SCRATCH.ZUL\n");
  EXPECT_EXIT(
      {
        to_error_stream();
        rec_InitRecognizer();
        rec_Train(holder.get(), 'A');
        std::remove("SCRATCH.ZUL");
        rec_EndTraining();
      },
      testing::ExitedWithCode(2), "error opening SCRATCH.ZUL in train_net\n");
  EXPECT_EXIT(
      {
        to_error_stream();
        for (Layer& layer : net_layers) layer.out = nullptr;  // so that the vectors are allocated again
        mem_FailAtOperation(num_operations + 3);              // the first L2 vector
        INIT_NET();
      },
      testing::ExitedWithCode(255), "Core Left after x1 : [0-9]+\nOut of memory\n");
  EXPECT_EXIT(
      {
        to_error_stream();
        net_io.write = [](int fd, const void* buf, std::size_t n) {
          return n == 592 ? NET_IO_SYSTEM.write(fd, buf, n) : -1L;
        };
        INIT_NET();
      },
      testing::ExitedWithCode(255),
      "w1 -- Records are now on disk \n\n\n_write failed, w2, with return code -1 0\n\n"
      "Can not write w2.dat in INIT_NET: .*\n$");
}

// A text work file that takes no byte (the descriptor is the full device): the guess log is a fatal
// error at its first line, the statistic is reported and removed and the run goes on. The file is
// made at its name, so that what the failure leaves of it shows.
int full_device_for_text_files(const char* name) {
  const int fd = NET_IO_SYSTEM.create(name);
  if (std::strcmp(name, "guess.prn") != 0 && std::strcmp(name, "feature.sta") != 0) return fd;
  close(fd);
  return open("/dev/full", O_WRONLY | O_CLOEXEC);
}

TEST_F(Recognizer, TextWorkFilesThatCannotBeWritten) {
  GestureHolder a(rising()), b(falling());
  write_two_class_net("SAVENET.ZUL", 30.0f, 30.0f);  // trained already: one pass
  net_io.create = full_device_for_text_files;
  testing::internal::CaptureStderr();
  printed([&] {
    rec_InitRecognizer();
    rec_Train(a.get(), 'A');
    rec_Train(b.get(), 'B');
    rec_EndTraining();
  });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can not write FEATURE.STA\n");
  EXPECT_FALSE(file_exists("feature.sta"));
  EXPECT_EXIT(
      {
        if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
        INT16 g[3] = {};
        INT16 w[3] = {};
        rec_Guess(a.get(), g, g + 1, g + 2, w, w + 1, w + 2);
      },
      testing::ExitedWithCode(2), "^Error writing guess.prn\n$");
  net_io = NET_IO_SYSTEM;
  printed([] { rec_InitRecognizer(); });  // a guess log that takes lines, for the tests that follow
}

}  // namespace
