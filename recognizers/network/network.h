// The 148-600-600-65 feed-forward network. Its 487,800 weights never reside in memory: each layer
// lives in a weight file of one record per receiving unit ("w1.dat", "w2.dat", "w3.dat",
// little-endian singles), streamed record by record through a one-record buffer. The biases and
// unit outputs are held in memory; "SAVENET.ZUL" keeps the whole network between runs.
#pragma once

#include <cstddef>

#include "feature_extraction.h"
#include "gesture.h"

constexpr int NET_IN = NUM_FEATURES;
constexpr int NET_L1 = 600;
constexpr int NET_L2 = 600;
constexpr int NET_OUT = 65;
constexpr int NET_LAYERS = 3;

/// Bytes of the saved network: a header of the four layer sizes, the three weight files, the biases.
constexpr long SAVENET_BYTES =
    8 + 4L * (NET_L1 * NET_IN + NET_L2 * NET_L1 + NET_OUT * NET_L2) + 4L * (NET_L1 + NET_L2 + NET_OUT);
extern const char* const SAVENET_FILE;
/// "temp_1.dat": every weight file is written under this name and renamed over the old one only
/// when complete (fresh weights, a reload, each training update).
extern const char* const WEIGHT_TEMP_FILE;

/// One layer: its weight file holds |units| records of |inputs| floats.
struct Layer {
  const char* file;
  int units;
  int inputs;
  float* bias;    ///< |units| floats
  float* out;     ///< |units| floats, the activations of the last forward pass
  float* record;  ///< |inputs| floats, the record buffer of saving, loading and fresh weights
};
/// Bytes of one unit's weight record, and of the layer's biases.
inline std::size_t weight_record_size(const Layer& layer) {
  return sizeof(float) * static_cast<std::size_t>(layer.inputs);
}
inline std::size_t bias_size(const Layer& layer) { return sizeof(float) * static_cast<std::size_t>(layer.units); }
/// Units whose records a forward pass or an update takes together; a pass forms their sums side by
/// side.
constexpr int NET_BLOCK = 8;
/// L1, L2 and Out; the vectors exist from INIT_NET on.
extern Layer net_layers[NET_LAYERS];

/// Output unit k stands for the character code in slot k; 0 marks an empty slot.
extern INT16 class_codes[NET_OUT];

/// 1 / (1 + e^-x), clamped to 0.00001 and 0.99999 beyond |x| > 11.5129.
double sigmoid(double x);

/// Installs the break key, allocates the vectors, and reloads the saved network or draws fresh
/// weight files (seeded with the calendar time). Failures end the program with status 255, every
/// weight file left whole.
int INIT_NET();

/// Forward pass on |record|: the out vectors of the three layers receive the activations. A weight
/// file that cannot be read is reported and its missing weights count as 0.
void use_net(const FeatureRecord& record);

/// Writes SAVENET.ZUL from the weight files and biases through a temporary file; on any failure it
/// reports and keeps the old file. Returns true when saved.
bool save_net();

/// Re-creates the weight files and biases from SAVENET.ZUL: 1 when loaded, 0 when the file does not
/// fit this network (reported), -1 when it cannot be opened.
int load_net();

/// Vector of |n| floats from the counted heap; prints "Out of memory" and exits 255 when none.
float* alloc_floats(int n);

/// Ends the program with status 255 when a weight file or the saved network could not be written
/// for lack of room (see no_room): "|what|: <the system's reason>; |kept|" on the error stream.
[[noreturn]] void end_without_room(const char* what, int error, const char* kept);

/// Break-key handler: only marks the break as pending (it runs in signal context).
void on_control_break();
/// True once the break key has been pressed.
bool break_requested();
/// Ends the program the way the break key does when a break is pending; called at safe points
/// (between records, when no half-written file is in place).
void check_break();
/// Prints the break message, saves the network and exits with 99.
[[noreturn]] void end_on_break();
