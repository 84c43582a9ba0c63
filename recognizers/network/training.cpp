#include "training.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "exit_status.h"
#include "net_io.h"
#include "network.h"
#include "platform.h"

const char* const SCRATCH_FILE = "SCRATCH.ZUL";

namespace {

constexpr double TARGET_OWN = 0.99999;    // the unit whose class slot holds the sample's code
constexpr double TARGET_OTHER = 0.00001;  // every other unit, empty slots included
constexpr double TOLERANCE = 0.01;
constexpr double RATE = 0.3;  // weights and biases alike, no momentum
constexpr INT16 MAX_PASSES = 5000;
constexpr INT16 SAVE_PERIOD = 25;
constexpr INT16 TRACE_PERIOD = 3;  // trace samples 0, 3, ..., 27 of a pass
constexpr INT16 TRACE_LIMIT = 30;
constexpr int TRACE_UNITS = 7;

Layer& l1 = net_layers[0];
Layer& l2 = net_layers[1];
Layer& out_layer = net_layers[2];

// Deltas of each layer and the error sums handed down to the layer below.
double out_deltas[NET_OUT];
double l2_errors[NET_L2];
double l2_deltas[NET_L2];
double l1_errors[NET_L1];
double l1_deltas[NET_L1];

BYTE scratch_record[FEATURE_RECORD_BYTES];
ChunkReader scratch_in;
// An update moves as many blocks of records as fit here with one read and one write: 64 KB, three
// blocks of w2.dat's records.
constexpr int UPDATE_BUFFER_FLOATS = 16384;
float update_buffer[UPDATE_BUFFER_FLOATS];

// An update the file system has no room for: every later one would fail alike and the training
// would go on without changing the network, so the run ends, the weight file as it was.
[[noreturn]] void end_without_update(const Layer& layer, int error) {
  char what[64];
  std::snprintf(what, sizeof what, "Can not write temp_1.dat to update %s in TRAIN_NET", layer.file);
  end_without_room(what, error, "every weight file is whole, SAVENET.ZUL as last saved");
}

// Streams |layer|'s weight file through "temp_1.dat": each weight w from input i moves by
// inputs[i] x delta x rate, after its old value has been added, times delta, to errors_below[i]
// (when given), unit after unit. The file is replaced, and the biases moved, only when the whole
// stream succeeded; otherwise the failure is reported and the layer stays as it was.
void update_layer(Layer& layer, const float* inputs, const double* deltas, double* errors_below) {
  if (errors_below != nullptr)
    for (int i = 0; i < layer.inputs; ++i) errors_below[i] = 0.0;
  const int in_fd = net_io.open_read(layer.file);
  if (in_fd < 0) {
    std::printf("Can not open %s in TRAIN_NET\n", layer.file);
    return;
  }
  errno = 0;
  const int out_fd = net_io.create(WEIGHT_TEMP_FILE);
  int error = errno;
  if (out_fd < 0) {
    std::printf("Can not open temp_1.dat in TRAIN_NET\n");
    net_io.close(in_fd);
    if (no_room(error)) end_without_update(layer, error);
    return;
  }
  error = 0;
  const std::size_t bytes = weight_record_size(layer);
  const int group_units = UPDATE_BUFFER_FLOATS / (NET_BLOCK * layer.inputs) * NET_BLOCK;
  bool whole = true;
  for (int u = 0; u < layer.units && whole; u += group_units) {
    if (break_requested()) {
      // The weight file is still whole: a break abandons only the unfinished copy.
      net_io.close(in_fd);
      net_io.close(out_fd);
      net_io.remove(WEIGHT_TEMP_FILE);
      end_on_break();
    }
    // Records before one cut short are still taken into the error sums, but the file is not
    // replaced.
    const int group = layer.units - u < group_units ? layer.units - u : group_units;
    const int taken =
        static_cast<int>(read_upto(in_fd, update_buffer, bytes * static_cast<std::size_t>(group)) / bytes);
    for (int k = 0; k < taken; ++k) {
      const double delta = deltas[u + k];
      float* w = update_buffer + k * layer.inputs;
      if (errors_below != nullptr) {
        for (int i = 0; i < layer.inputs; ++i) {
          errors_below[i] += static_cast<double>(w[i]) * delta;
          w[i] = static_cast<float>(w[i] + static_cast<double>(inputs[i]) * delta * RATE);
        }
      } else {
        for (int i = 0; i < layer.inputs; ++i)
          w[i] = static_cast<float>(w[i] + static_cast<double>(inputs[i]) * delta * RATE);
      }
    }
    if (taken < group) {
      whole = false;
    } else if (!write_fully(out_fd, update_buffer, bytes * static_cast<std::size_t>(group))) {
      whole = false;
      error = errno;
    }
  }
  net_io.close(in_fd);
  if (net_io.close(out_fd) != 0 && whole) {
    whole = false;
    error = errno;
  }
  if (!whole || net_io.rename(WEIGHT_TEMP_FILE, layer.file) != 0) {
    std::printf("Error updating %s in TRAIN_NET; it stays as it was\n", layer.file);
    net_io.remove(WEIGHT_TEMP_FILE);
    if (no_room(error)) end_without_update(layer, error);
    return;
  }
  for (int u = 0; u < layer.units; ++u) layer.bias[u] = static_cast<float>(layer.bias[u] + deltas[u] * RATE);
}

}  // namespace

void train_on_record(const FeatureRecord& record, INT16 sample, PassTotals& totals) {
  use_net(record);

  for (int l = 0; l < NET_OUT; ++l) {
    const double o = out_layer.out[l];
    double e;
    if (class_codes[l] == record.char_code) {
      out_deltas[l] = o * (1.0 - o) * (TARGET_OWN - o);
      e = 1.0 - o;
    } else {
      out_deltas[l] = o * (1.0 - o) * (TARGET_OTHER - o);
      e = o;
    }
    if (std::fabs(e) > TOLERANCE) ++totals.over;
    totals.sum_sqrs += e * e;
  }
  update_layer(out_layer, l2.out, out_deltas, l2_errors);

  if (sample % TRACE_PERIOD == 0 && sample < TRACE_LIMIT) {
    std::printf("%2i %c |", sample, record.char_code);
    for (int l = 0; l < TRACE_UNITS; ++l) std::printf(" %7.5f", static_cast<double>(out_layer.out[l]));
    std::printf("%11.5lf\n", totals.sum_sqrs);
  }

  for (int m = 0; m < NET_L2; ++m) {
    const double h = l2.out[m];
    l2_deltas[m] = h * l2_errors[m] * (1.0 - h);
  }
  update_layer(l2, l1.out, l2_deltas, l1_errors);

  for (int m = 0; m < NET_L1; ++m) {
    const double h = l1.out[m];
    l1_deltas[m] = h * l1_errors[m] * (1.0 - h);
  }
  update_layer(l1, record.features, l1_deltas, nullptr);
}

INT32 train_net() {
  static FeatureRecord record;
  PassTotals totals;
  totals.over = 1000;  // so that the first pass runs
  INT16 pass = 0;
  while (pass < MAX_PASSES && totals.over > 0) {
    totals = PassTotals{};
    INT16 sample = 0;
    if (!reader_open(scratch_in, SCRATCH_FILE)) {
      std::printf("error opening SCRATCH.ZUL in train_net\n");
      plat_Exit(EXIT_FATAL);
    }
    while (reader_take(scratch_in, scratch_record, FEATURE_RECORD_BYTES)) {
      check_break();
      decode_record(scratch_record, record);
      if (record.char_code == 0) continue;  // a sample without a character trains nothing
      train_on_record(record, sample, totals);
      sample = wrap16(sample + 1);
    }
    std::printf("\nIter %d In %d L1 %d L2 %d Out %d Tol%8.4f Over %ld SumSqrs%10.4lf\n", pass, NET_IN, NET_L1, NET_L2,
                NET_OUT, TOLERANCE, static_cast<long>(totals.over), totals.sum_sqrs);
    reader_close(scratch_in);
    if (pass % SAVE_PERIOD == 0) save_net();
    ++pass;
  }
  save_net();
  std::printf("Ended Neural Net Training\n");
  return totals.over;
}
