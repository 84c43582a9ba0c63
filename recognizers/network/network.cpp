#include "network.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "h_mem.h"
#include "net_io.h"
#include "platform.h"

const char* const SAVENET_FILE = "SAVENET.ZUL";
const char* const WEIGHT_TEMP_FILE = "temp_1.dat";

namespace {

// The logistic function reaches 0.99999 and 0.00001 at +-11.5129; beyond, the outputs are clamped so
// that no unit ever saturates completely.
constexpr double SIGMOID_LIMIT = 11.5129;
constexpr double SIGMOID_HIGH = 0.99999;
constexpr double SIGMOID_LOW = 0.00001;
constexpr double BIAS_RAMP_SPAN = 4.0;  // fresh biases rise evenly from -2.0
constexpr double BIAS_RAMP_START = -2.0;
constexpr INT32 WEIGHT_STEPS = 1000;  // fresh weights: (q - 500) / 500 for q = 0..999
constexpr int EXIT_OUT_OF_MEMORY = 255;
constexpr int EXIT_WRITE_FAILED = 255;
constexpr int EXIT_BREAK = 99;
const char* const SAVENET_TEMP = "SAVENET.TMP";
const char* const WRITE_FAILED_FORMS[NET_LAYERS] = {"\n\nwrite failed, w1, with return code %d %d\n\n",
                                                    "\n\n_write failed, w2, with return code %d %d\n\n",
                                                    "\n\n_write failed, w3, with return code %d %d\n\n"};
const char* const LAYER_TAGS[NET_LAYERS] = {"w1", "w2", "w3"};

volatile std::sig_atomic_t break_pending = 0;
bool saving_for_break = false;  // the break's own save runs to its end

// A weight drawn from the generator: -1.0 to 0.998 in steps of 0.002.
float fresh_weight() {
  const INT32 q = static_cast<INT32>(plat_Random()) * WEIGHT_STEPS / 32768;
  return static_cast<float>((q - 500) / 500.0);
}

void set_bias_ramp() {
  for (Layer& layer : net_layers)
    for (int i = 0; i < layer.units; ++i)
      layer.bias[i] = static_cast<float>(i * BIAS_RAMP_SPAN / layer.units + BIAS_RAMP_START);
}

void print_core_left(const char* what) {
  std::printf("Core Left after %s : %ld\n", what, plat_FreeHeap());
  mem_CheckHeap();
}

// Each fresh weight file is written under the temporary name and renamed over the old one once
// complete, so that a failed write never leaves a weight file cut short.
void write_fresh_weights() {
  for (int n = 0; n < NET_LAYERS; ++n) {
    Layer& layer = net_layers[n];
    errno = 0;
    const int fd = net_io.create(WEIGHT_TEMP_FILE);
    int error = errno;
    if (fd < 0) std::printf("Can not open %s in INIT_NET\n", WEIGHT_TEMP_FILE);
    bool whole = fd >= 0;
    long result = -1;
    for (int r = 0; r < layer.units && whole; ++r) {
      for (int i = 0; i < layer.inputs; ++i) layer.record[i] = fresh_weight();
      whole = write_fully(fd, layer.record, weight_record_size(layer), &result);
      if (!whole) error = errno;
    }
    if (fd >= 0 && net_io.close(fd) != 0 && whole) {
      whole = false;
      error = errno;
    }
    if (whole && net_io.rename(WEIGHT_TEMP_FILE, layer.file) != 0) {
      whole = false;
      error = errno;
    }
    if (!whole) {
      std::printf(WRITE_FAILED_FORMS[n], static_cast<int>(result), 0);
      if (fd >= 0) net_io.remove(WEIGHT_TEMP_FILE);
      std::fflush(stdout);
      std::fprintf(stderr, "Can not write %s in INIT_NET: %s\n", layer.file,
                   error != 0 ? std::strerror(error) : "the disk took nothing");
      plat_Exit(EXIT_WRITE_FAILED);
    }
    std::printf("%s -- Records are now on disk \n", LAYER_TAGS[n]);
  }
}

ChunkReader stream_in;   // a weight file in a forward pass, or the file being copied
ChunkWriter stream_out;  // the file being written by a save or a load

// Removes the unfinished copy. A copy that the file system had no room for ends the run: every
// later save would fail the same way, and training on would be lost work.
bool abandon_save() {
  reader_close(stream_in);
  writer_close(stream_out);
  net_io.remove(SAVENET_TEMP);
  std::printf("SAVENET.ZUL left as it was\n");
  if (no_room(stream_out.error))
    end_without_room("Can not write SAVENET.TMP in save_net", stream_out.error, "SAVENET.ZUL left as it was");
  return false;
}

}  // namespace

// Kept until exit: the vectors of the layers, from INIT_NET until the program ends, reachable
// from here; the weights themselves live in the weight files.
Layer net_layers[NET_LAYERS] = {{"w1.dat", NET_L1, NET_IN, nullptr, nullptr, nullptr},
                                {"w2.dat", NET_L2, NET_L1, nullptr, nullptr, nullptr},
                                {"w3.dat", NET_OUT, NET_L2, nullptr, nullptr, nullptr}};
INT16 class_codes[NET_OUT];

double sigmoid(double x) {
  if (x > SIGMOID_LIMIT) return SIGMOID_HIGH;
  if (x < -SIGMOID_LIMIT) return SIGMOID_LOW;
  return 1.0 / (1.0 + std::exp(-x));
}

float* alloc_floats(int n) {
  float* v = static_cast<float*>(mem_Alloc(sizeof(float) * static_cast<std::size_t>(n)));
  if (v == nullptr) {
    std::printf("Out of memory\n");
    plat_Exit(EXIT_OUT_OF_MEMORY);
  }
  return v;
}

int INIT_NET() {
  plat_OnBreak(on_control_break);
  plat_SeedRandom(static_cast<unsigned>(plat_Time()));
  const char* const core_tags[NET_LAYERS] = {"x1", "x2", "x3"};
  for (int n = 0; n < NET_LAYERS; ++n) {
    if (net_layers[n].out == nullptr) {  // a second call (tests) keeps the vectors
      net_layers[n].out = alloc_floats(net_layers[n].units);
      net_layers[n].bias = alloc_floats(net_layers[n].units);
    }
    print_core_left(core_tags[n]);
  }
  set_bias_ramp();
  for (Layer& layer : net_layers)
    if (layer.record == nullptr) layer.record = alloc_floats(layer.inputs);
  print_core_left("weights");
  if (load_net() == 1) return 0;
  set_bias_ramp();  // a load that failed part way may have read some biases
  write_fresh_weights();
  return 0;
}

namespace {

// Adds to each of the |N| sums its unit's products, weight i x input i in ascending order of i: the
// order of the plain loop, one unit after the other, so every sum comes out bit for bit the same.
// The units' chains of additions are independent and run side by side.
template <int N>
void add_products(const float* records, int inputs, const double* in, double* sums) {
  double s[static_cast<std::size_t>(N)];
  for (int k = 0; k < N; ++k) s[k] = sums[k];
  for (int i = 0; i < inputs; ++i) {
    const double x = in[i];
    for (int k = 0; k < N; ++k) s[k] += static_cast<double>(records[k * inputs + i]) * x;
  }
  for (int k = 0; k < N; ++k) sums[k] = s[k];
}

double pass_inputs[NET_L1];  // the layer's inputs as doubles
// The forward pass reads as many blocks of records as fit here with one read and sums them where
// they lie: 64 KB, three blocks of w2.dat's records.
constexpr int PASS_BUFFER_FLOATS = 16384;
float pass_buffer[PASS_BUFFER_FLOATS];

}  // namespace

void use_net(const FeatureRecord& record) {
  const float* inputs = record.features;
  for (Layer& layer : net_layers) {
    const int fd = net_io.open_read(layer.file);
    bool readable = fd >= 0;
    if (!readable) std::printf("Can not open %s in use_net\n", layer.file);
    for (int i = 0; i < layer.inputs; ++i) pass_inputs[i] = inputs[i];
    const std::size_t bytes = weight_record_size(layer);
    const int group_units = PASS_BUFFER_FLOATS / (NET_BLOCK * layer.inputs) * NET_BLOCK;
    for (int j = 0; j < layer.units; j += group_units) {
      if (break_pending != 0) {
        if (fd >= 0) net_io.close(fd);
        end_on_break();
      }
      const int group = layer.units - j < group_units ? layer.units - j : group_units;
      // Units whose records the file holds whole; from the first that it does not, the weights
      // count as 0.
      int whole = 0;
      if (readable) {
        whole = static_cast<int>(read_upto(fd, pass_buffer, bytes * static_cast<std::size_t>(group)) / bytes);
        if (whole < group) {
          std::printf("Can not read %s in use_net\n", layer.file);
          readable = false;
        }
      }
      for (int b = 0; b < group; b += NET_BLOCK) {
        const int block = group - b < NET_BLOCK ? group - b : NET_BLOCK;
        const int have = whole - b < 0 ? 0 : whole - b < block ? whole - b : block;
        const float* records = pass_buffer + b * layer.inputs;
        double sums[NET_BLOCK];
        for (int k = 0; k < block; ++k) sums[k] = layer.bias[j + b + k];
        if (have == NET_BLOCK) {
          add_products<NET_BLOCK>(records, layer.inputs, pass_inputs, sums);
        } else {
          for (int k = 0; k < have; ++k)
            add_products<1>(records + k * layer.inputs, layer.inputs, pass_inputs, sums + k);
        }
        for (int k = 0; k < block; ++k) layer.out[j + b + k] = static_cast<float>(sigmoid(sums[k]));
      }
    }
    if (fd >= 0) net_io.close(fd);
    inputs = layer.out;
  }
}

bool save_net() {
  if (!writer_create(stream_out, SAVENET_TEMP)) {
    std::printf("Can not open file to save net\n");
    if (no_room(stream_out.error))
      end_without_room("Can not create SAVENET.TMP in save_net", stream_out.error, "SAVENET.ZUL left as it was");
    return false;
  }
  const INT16 header[4] = {NET_IN, NET_L1, NET_L2, NET_OUT};
  if (!writer_put(stream_out, header, sizeof header)) {
    std::printf("Can not write parms to save net\n");
    return abandon_save();
  }
  for (Layer& layer : net_layers) {
    if (!reader_open(stream_in, layer.file)) {
      std::printf("Can not open %s in save_net\n", layer.file);
      return abandon_save();
    }
    const std::size_t bytes = weight_record_size(layer);
    for (int r = 0; r < layer.units; ++r) {
      if (break_pending != 0 && !saving_for_break) {
        // A break abandons this save; the break's own save then starts over.
        abandon_save();
        end_on_break();
      }
      if (!reader_take(stream_in, layer.record, bytes)) {
        std::printf("Can not read %s in save_net\n", layer.file);
        return abandon_save();
      }
      if (!writer_put(stream_out, layer.record, bytes)) break;
    }
    reader_close(stream_in);
  }
  for (Layer& layer : net_layers) writer_put(stream_out, layer.bias, bias_size(layer));
  if (!writer_close(stream_out) || net_io.rename(SAVENET_TEMP, SAVENET_FILE) != 0) {
    std::printf("Can not write %s in save_net\n", SAVENET_TEMP);
    return abandon_save();
  }
  return true;
}

int load_net() {
  if (!reader_open(stream_in, SAVENET_FILE)) {
    std::printf("Can not open file to load net\n");
    return -1;
  }
  INT16 header[4] = {};
  if (!reader_take(stream_in, header, sizeof header)) {
    std::printf("Can not read parms of SAVENET file\n");
    reader_close(stream_in);
    return 0;
  }
  if (header[0] != NET_IN || header[1] != NET_L1 || header[2] != NET_L2 || header[3] != NET_OUT) {
    std::printf("Incompatible SAVENET file\n");
    reader_close(stream_in);
    return 0;
  }
  // A file cut short would re-create weight files that are cut short too.
  const long size = net_io.size(stream_in.fd);
  if (size != SAVENET_BYTES) {
    std::printf("SAVENET file has %ld bytes, not %ld\n", size, SAVENET_BYTES);
    reader_close(stream_in);
    return 0;
  }
  for (Layer& layer : net_layers) {
    // Through the temporary name, as everywhere: a load that fails part way leaves every weight
    // file whole, old or new.
    if (!writer_create(stream_out, WEIGHT_TEMP_FILE)) {
      std::printf("Can not open %s in load_net\n", WEIGHT_TEMP_FILE);
      reader_close(stream_in);
      return 0;
    }
    const std::size_t bytes = weight_record_size(layer);
    bool whole = true;
    for (int r = 0; r < layer.units && whole; ++r)
      whole = reader_take(stream_in, layer.record, bytes) && writer_put(stream_out, layer.record, bytes);
    if (!writer_close(stream_out) || !whole || net_io.rename(WEIGHT_TEMP_FILE, layer.file) != 0) {
      std::printf("Can not load %s from SAVENET file\n", layer.file);
      net_io.remove(WEIGHT_TEMP_FILE);
      reader_close(stream_in);
      return 0;
    }
  }
  for (Layer& layer : net_layers) {
    if (!reader_take(stream_in, layer.bias, bias_size(layer))) {
      std::printf("Can not read biases of SAVENET file\n");
      reader_close(stream_in);
      return 0;
    }
  }
  reader_close(stream_in);
  return 1;
}

void on_control_break() { break_pending = 1; }

bool break_requested() { return break_pending != 0; }

void check_break() {
  if (break_pending != 0) end_on_break();
}

void end_without_room(const char* what, int error, const char* kept) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s; %s\n", what, std::strerror(error), kept);
  plat_Exit(EXIT_WRITE_FAILED);
}

void end_on_break() {
  saving_for_break = true;
  std::printf("Control-Break pressed.  Program aborting ...\n");
  save_net();
  plat_Exit(EXIT_BREAK);
}
