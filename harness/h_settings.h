// The rules in which the three builds of the driver differ, as one set of settings chosen at
// compile time: version 1.1 (the default), version 1.0 (HB_HARNESS_V10) and the reduced variant
// without message formatter and trace switch (HB_HARNESS_REDUCED). The driver reads them with
// `if constexpr`, so that every build compiles every path and keeps only its own.
#pragma once

struct HarnessSettings {
  bool filter_codes;          ///< visit only 47 to 57, 64 to 90 and 94 to 110 (else every code 0 to 255)
  bool keep_empty_instances;  ///< an instance without strokes is a gesture without strokes (else its
                              ///< slot stays empty, and the loops report it as skipped)
  bool formatter_and_trace;   ///< the message formatter and the trace switch are built in
  bool plain_file_messages;   ///< a file that cannot be opened or read is reported in fixed words,
                              ///< without its name or the position of the failure
};

#if defined(HB_HARNESS_V10)
inline constexpr HarnessSettings HARNESS = {.filter_codes = false,
                                            .keep_empty_instances = true,
                                            .formatter_and_trace = true,
                                            .plain_file_messages = false};
#elif defined(HB_HARNESS_REDUCED)
inline constexpr HarnessSettings HARNESS = {.filter_codes = true,
                                            .keep_empty_instances = false,
                                            .formatter_and_trace = false,
                                            .plain_file_messages = true};
#else
inline constexpr HarnessSettings HARNESS = {.filter_codes = true,
                                            .keep_empty_instances = false,
                                            .formatter_and_trace = true,
                                            .plain_file_messages = false};
#endif

// The messages that name the file and the position are made by the formatter.
static_assert(HARNESS.plain_file_messages || HARNESS.formatter_and_trace);
