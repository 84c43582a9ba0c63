#pragma once
// gesturetool capture: serves a page on which writers draw prompted characters, kept sample by
// sample in one InkML session per writer in a directory (capture_session.h), which
// `gesturetool convert --from inkml DIR` reads.

#include <string>
#include <string_view>
#include <vector>

namespace gesture {

inline constexpr std::string_view kCaptureUsage =
    "capture DIR [--prompt CHARS] [--repeat N] [--port P] [--listen ADDRESS]";
inline constexpr std::string_view kCaptureHelp =
    "serve a page where writers draw the characters of CHARS (default the digits and a to z), N times\n"
    "      over (default 2), kept sample by sample in DIR, one InkML session per writer (README), for\n"
    "      convert --from inkml DIR; on 127.0.0.1 port P (default 8765; 0: any) unless --listen";

struct CaptureOptions {
  std::string dir;
  std::vector<std::string> prompt;  // the characters, UTF-8, in the order they are asked for
  int repeat = 2;                   // times through the prompt
  int port = 8765;                  // 0: any free port
  std::string address = "127.0.0.1";
  bool listen_given = false;  // --listen: any Host header is answered, not only the loopback's names
};

// Reads the words after "capture" into `options`; returns "" or what is wrong with them.
std::string parse_capture_args(const std::vector<std::string_view>& args, CaptureOptions& options);

// Serves until SIGINT, SIGTERM or SIGHUP, then returns 0 once every request under way is answered;
// first prints "capture: sessions in DIR, page at http://ADDRESS:PORT/" on stdout. Returns 2 when DIR
// is not a directory that can be written or the address cannot be bound (said on stderr).
int capture(const CaptureOptions& options);

// The command line of gesturetool capture: 2 and a usage message on wrong words, else capture().
int capture_command(const std::vector<std::string_view>& args);

}  // namespace gesture
