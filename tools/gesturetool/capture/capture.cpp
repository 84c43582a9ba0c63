/*
 * Serves the drawing page over HTTP, takes each drawn sample as JSON and stores it in the writer's
 * session file. The command line becomes a CaptureOptions, capture() prepares the directory, and
 * Server::run binds, announces the address and serves until a signal stops it. A request passes
 * the pre-routing checks, its handler reads the fields, and the session is then loaded from disk
 * again under a WriterLock, so no session is cached between requests. The worker threads share the
 * prompt list, fixed once the server is built, one mutex and the count of kept samples. Problems
 * travel as strings, "" meaning none, and end as a JSON error with an HTTP status.
 */
#include "capture.h"

#include <fcntl.h>
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "capture_page.h"
#include "capture_session.h"
#include "convert_inkml.h"
#include "options.h"
#include "render.h"

namespace gesture {
namespace {

using nlohmann::json;

// A sample of kMaxPointsPerSample points as the page sends it is about 120 kB.
constexpr std::size_t kMaxBodyBytes = 1 << 20;
// Threads that answer requests. Handlers that touch a session still take turns on Server::mutex_,
// so a request waiting for a lock occupies one of these.
constexpr int kWorkers = 8;
// How long a request waits for a writer's session that another server on DIR is writing.
constexpr auto kLockPatience = std::chrono::seconds(2);

// Used when --prompt is not given: 36 characters, which the default of two rounds turns into 72
// places.
const char* const kDefaultPrompt = "0123456789abcdefghijklmnopqrstuvwxyz";

// The page only ever loads its own files.
const char* const kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "form-action 'none'; frame-ancestors 'none'; base-uri 'none'";
// The contact sheet is SVG, which could hold script: none runs, its own style element applies.
const char* const kSheetPolicy = "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'";

// Reads errno, so it has to be called before anything else can change it.
std::string os_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// The code point of `s` when it is one UTF-8 character, else -1.
long single_code_point(std::string_view s) {
  // split_prompt passes a single byte only when it is below 0x80, so there the byte is the ASCII
  // code.
  if (s.size() == 1) return static_cast<unsigned char>(s[0]);
  if (s.size() == 2) {
    const auto a = static_cast<unsigned char>(s[0]), b = static_cast<unsigned char>(s[1]);
    // 0xC0 and 0xC1 could only start overlong forms, hence the lower bound. The bytes C3 A9 give
    // (3 << 6) | 0x29 = 233.
    if (a >= 0xC2 && a <= 0xDF && (b & 0xC0) == 0x80) return ((a & 0x1F) << 6) | (b & 0x3F);
  }
  return -1;
}

// The characters of `text` split as UTF-8, or a message: a data file's codes go up to 255, and a
// prompt is a character one can see (no space, no control character).
std::string split_prompt(std::string_view text, std::vector<std::string>& out) {
  // The step is the length of the character just read, so `i` moves in the body.
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead bytes C2 and C3 cover exactly the codes 128 to 255; any other byte from 0x80 up
    // gets 0 and is refused below.
    const std::size_t n = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xC3) ? 2 : 0;
    // The length is compared with what is left first, so a character cut off at the end of the
    // text becomes -1 instead of a short substring.
    const long code = n == 0 || i + n > text.size() ? -1 : single_code_point(text.substr(i, n));
    // The -1 of a malformed character is below 0x21 too, so one test refuses it along with spaces
    // and controls; 0xA0 is the no-break space. `out` holds the characters accepted so far: for
    // "ab c" the message names character 3.
    if (code < 0x21 || code == 0x7F || (code >= 0x80 && code <= 0xA0))
      return "--prompt: character " + std::to_string(out.size() + 1) +
             " is not a visible character with a code from 33 to 255 (UTF-8)";
    out.emplace_back(text.substr(i, n));
    i += n;
  }
  // An empty text never enters the loop, so it is caught here.
  if (out.empty()) return "--prompt: no characters given";
  return "";
}

// Whether the Host header names the loopback address: a page of another site that rebinds its
// name to 127.0.0.1 reaches the server under that name, and is turned away.
bool loopback_host(const std::string& host, int port) {
  const std::string p = ":" + std::to_string(port);
  // The match is exact, port included: on port 8765 "localhost:8765" passes and plain "localhost"
  // does not. Clients leave out port 80, the default of http, so there the bare name passes as
  // well.
  for (const char* name : {"127.0.0.1", "localhost", "[::1]"})
    if (host == std::string(name) + p || (port == 80 && host == name)) return true;
  return false;
}

// One run of the server, with the state its handlers share. It keeps a reference to the options,
// which must therefore outlive it.
class Server {
 public:
  // Writes the rounds out in full: "a", "b" with repeat 2 become a, b, a, b. A sample is
  // identified by its place in this list, so the same character in two rounds makes two samples.
  explicit Server(const CaptureOptions& o) : o_(o) {
    for (int r = 0; r < o.repeat; ++r) prompts_.insert(prompts_.end(), o.prompt.begin(), o.prompt.end());
  }

  // Blocks until the server has stopped. The result is 0 when a signal ended it, 2 when it could
  // not bind or stopped without one.
  int run() {
    // Signals are taken by one thread (sigwait) that stops the server; every other thread,
    // the server's workers included, has them blocked from here on.
    sigset_t set;
    sigemptyset(&set);
    // SIGUSR1 is no request to stop: run() sends it to its own waiting thread below to wake it.
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&set, s);
    // A thread inherits the mask of the one that starts it, so this has to come before the waiter
    // and the worker pool exist.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a page gone mid-answer is an error of that write only
    raise_file_limit();
    // Comes before the bind, because the callback that records socket_ must be registered when the
    // socket is made.
    routes();
    // Port 0 lets the system choose, and the bind then returns the number chosen. Both ways of
    // failing end as a negative port.
    const int port = o_.port == 0 ? http_.bind_to_any_port(o_.address) : http_.bind_to_port(o_.address, o_.port) ? o_.port : -1;
    if (port < 0) {
      std::cerr << "gesturetool capture: cannot listen on " << o_.address << " port " << o_.port << "\n";
      return 2;
    }
    // Set before any request is served, since the Host check compares against it; with port 0 the
    // number is known only now.
    port_ = port;
    // The library listens with a queue of 5 connections; a burst of pages (or of anything else)
    // would have its connections dropped and retried for seconds. Listening again sets the queue.
    if (socket_ >= 0) ::listen(socket_, SOMAXCONN);
    // An IPv6 address needs brackets in a URL, or its colons would run into the port: "::1" is
    // shown as "[::1]".
    const std::string shown = o_.address.find(':') != std::string::npos ? "[" + o_.address + "]" : o_.address;
    std::cout << "capture: sessions in " << o_.dir << ", page at http://" << shown << ":" << port << "/" << std::endl;
    // Atomic because run() reads it before it has joined the thread that writes it.
    std::atomic<int> signal_seen{0};
    // stop() makes listen_after_bind return, which lets run() go on to its end.
    std::thread waiter([&] {
      int sig = 0;
      sigwait(&set, &sig);
      if (sig != SIGUSR1) signal_seen = sig;
      http_.stop();
    });
    http_.listen_after_bind();  // returns once stopped, every request under way answered
    // With no signal seen the waiter still sits in sigwait, and the join would never return.
    // SIGUSR1 releases it and is not recorded, so signal_seen stays 0 and the result is 2.
    if (signal_seen == 0) pthread_kill(waiter.native_handle(), SIGUSR1);
    waiter.join();
    std::cout << "capture: stopped (" << (signal_seen ? strsignal(signal_seen) : "the server ended") << "); "
              << kept_ << (kept_ == 1 ? " sample" : " samples")
              << " kept in this run, every one on disk" << std::endl;
    return signal_seen ? 0 : 2;
  }

 private:
  static void raise_file_limit() {
    // Every waiting connection holds a descriptor; the soft limit of 1024 is soon reached.
    rlimit r;
    // A failure here is ignored: the server then runs with the limit it has. A soft limit of 1024
    // under a hard one of 1048576 becomes 65536.
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
      r.rlim_cur = std::min<rlim_t>(r.rlim_max, 65536);
      setrlimit(RLIMIT_NOFILE, &r);
    }
  }

  // Leaves a body in the answer, by which the error handler in routes() knows not to replace it.
  static void fail(httplib::Response& res, int status, const std::string& what) {
    res.status = status;
    json j = {{"error", what}};
    // With `replace`, bytes that are not UTF-8 come out as U+FFFD; by default dump() would throw
    // on them, and a message can quote a path or a name.
    res.set_content(j.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
  }

  static void answer(httplib::Response& res, const json& j) {
    res.set_content(j.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
  }

  void routes() {
    // The library takes ownership of the pool and deletes it.
    http_.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    // Takes the place of the library's own default options, so address reuse is set here: a
    // restarted server can bind the port while old connections are still in TIME_WAIT. It is also
    // where the descriptor for the second listen() in run() is caught.
    http_.set_socket_options([this](int sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      socket_ = sock;
    });
    // A longer body is refused by the library with status 413, which the error handler below puts
    // into words.
    http_.set_payload_max_length(kMaxBodyBytes);
    // A connection keeps one worker busy while it is open, so short limits stop a slow or idle
    // client from holding one of the few threads for long.
    http_.set_read_timeout(5, 0);
    http_.set_write_timeout(5, 0);
    http_.set_keep_alive_timeout(2);
    http_.set_keep_alive_max_count(100);
    // Runs ahead of every route, so the headers below are on refusals too. Handled ends the
    // request here, Unhandled passes it on to its route.
    http_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_header("Cache-Control", "no-store");
      res.set_header("Referrer-Policy", "no-referrer");
      // With --listen the server is meant to be reached under other names, so the Host check
      // applies only without it.
      if (!o_.listen_given && !loopback_host(req.get_header_value("Host"), port_)) {
        fail(res, 403, "this server answers only to 127.0.0.1, localhost and [::1] on its port");
        return httplib::Server::HandlerResponse::Handled;
      }
      // A form of another site cannot send JSON without asking first, which is never allowed.
      if (req.method == "POST" && req.get_header_value("Content-Type") != "application/json") {
        fail(res, 415, "a request body must be application/json");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // Gives errors raised by the library itself the same JSON form as those of the handlers.
    http_.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
      // A body means that fail() has already explained the error.
      if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
      if (res.status == 413)
        fail(res, 413, "a request body above " + std::to_string(kMaxBodyBytes) + " bytes");
      else if (res.status == 404)
        fail(res, 404, "no such page");
      else
        fail(res, res.status, "the request could not be read");
      return httplib::Server::HandlerResponse::Handled;
    }));
    for (const capture_page::File& f : capture_page::kFiles) {
      // The index page is reachable as "/" alone, the other files under their own names.
      const std::string path = f.name == "index.html" ? "/" : "/" + std::string(f.name);
      // Whatever is neither .html nor .js goes out as CSS, and nosniff keeps browsers from
      // guessing otherwise, so a new kind of file needs a case here.
      const char* type = f.name.ends_with(".html") ? "text/html; charset=utf-8"
                         : f.name.ends_with(".js") ? "text/javascript; charset=utf-8"
                                                   : "text/css; charset=utf-8";
      // The handler captures this view and not the bytes, so the data of the table must stay in
      // place as long as the server runs.
      const std::string_view bytes = f.bytes;
      http_.Get(path, [bytes, type](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Security-Policy", kPagePolicy);
        res.set_content(bytes.data(), bytes.size(), type);
      });
    }
    // Hands out the expanded prompt list, whose indexes come back as "prompt", together with the
    // bounds this server enforces.
    http_.Get("/api/config", [this](const httplib::Request&, httplib::Response& res) {
      answer(res, {{"prompts", prompts_},
                   {"limits",
                    {{"writer_bytes", kMaxWriterBytes},
                     {"strokes", kMaxStrokesPerSample},
                     {"points", kMaxPointsPerSample},
                     {"body_bytes", kMaxBodyBytes}}}});
    });
    // Both POST routes go through guarded(), so their handlers can rely on a JSON object.
    http_.Post("/api/session", [this](const httplib::Request& req, httplib::Response& res) { guarded(req, res, &Server::open_session); });
    http_.Post("/api/sample", [this](const httplib::Request& req, httplib::Response& res) { guarded(req, res, &Server::sample); });
    http_.Get("/check", [this](const httplib::Request& req, httplib::Response& res) { check(req, res); });
  }

  using Handler = void (Server::*)(const json&, httplib::Response&);

  void guarded(const httplib::Request& req, httplib::Response& res, Handler h) {
    // The `false` turns exceptions off: text that is not JSON gives a discarded value, tested
    // next. The catch below is for handlers that find a field of the wrong type.
    const json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return fail(res, 400, "the request body is not a JSON object");
    try {
      (this->*h)(body, res);
    } catch (const json::exception&) {
      fail(res, 400, "the request's fields are not of the kinds expected");
    }
  }

  // The writer of a request, checked; "" and an answer given when it is refused.
  static std::string writer_of(const json& body, httplib::Response& res) {
    const auto it = body.find("writer");
    if (it == body.end() || !it->is_string()) {
      fail(res, 400, "no writer's name given");
      return "";
    }
    const std::string name = it->get<std::string>();
    // An empty name counts as a problem, so an accepted name is never "" and callers can take ""
    // as refused.
    if (const std::string e = writer_name_problem(name); !e.empty()) {
      fail(res, 400, e);
      return "";
    }
    return name;
  }

  // Holds the session file of one writer: in this process one writer at a time, and against another
  // server on the same directory a lock on a hidden file beside the sessions.
  class WriterLock {
   public:
    // mutex_ is taken first and stays held during the wait for the file lock, so requests for
    // other writers wait as well.
    WriterLock(Server& s, const std::string& file) : guard_(s.mutex_) {
      // The lock is on a file of its own because write_durably replaces the session file by a
      // rename: a lock on the session would stay with the old file and keep nobody out of the new
      // one. The lock file is left in place afterwards.
      const std::string name = s.o_.dir + "/." + file + ".lock";
      // O_NOFOLLOW makes the open fail when the name is a symbolic link, so no file elsewhere is
      // created or locked through it.
      fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
      if (fd_ < 0) {
        error_ = os_error(name);
        return;
      }
      const auto until = std::chrono::steady_clock::now() + kLockPatience;
      // A blocking flock has no time limit, so the lock is tried every 10 ms until kLockPatience
      // is over, about 200 times in 2 seconds. An error other than "held by someone else" ends the
      // wait at once.
      while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() > until) {
          error_ = "another capture server on " + s.o_.dir + " is writing this session; try again";
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    ~WriterLock() {
      // Closing the descriptor also gives up the flock.
      if (fd_ >= 0) ::close(fd_);
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    // Not empty when the file lock was not obtained; callers must check it before they touch the
    // session.
    const std::string& error() const { return error_; }

   private:
    // Declared first so that it is locked before the file is opened and released only after the
    // destructor has closed the descriptor.
    std::lock_guard<std::mutex> guard_;
    int fd_ = -1;
    std::string error_;
  };

  // Tells the page how far a session has come. A kept sample counts as "kept" only if its place
  // still has the same character in the present list; samples made with another list are counted
  // in "others".
  json state(const Session& s) const {
    std::vector<std::size_t> kept;
    std::size_t others = 0;
    for (std::size_t k = 0; k < s.prompts.size(); ++k) {
      // The range test comes first, since a session made with a longer list can hold places beyond
      // the end of prompts_.
      if (s.prompts[k] < prompts_.size() && s.labels[k] == prompts_[s.prompts[k]])
        kept.push_back(s.prompts[k]);
      else
        ++others;
    }
    // The first place without a sample. It relies on the ascending order load_session insists on:
    // kept 0, 1, 3 gives 2, and a complete list gives the total.
    std::size_t next = 0;
    for (std::size_t k = 0; k < kept.size() && kept[k] == next; ++k) ++next;
    return {{"writer", s.writer}, {"kept", kept}, {"others", others}, {"next", next}, {"total", prompts_.size()}};
  }

  // A writer without a file gets the state of an empty session; the file itself appears only with
  // the first sample.
  void open_session(const json& body, httplib::Response& res) {
    const std::string writer = writer_of(body, res);
    if (writer.empty()) return;
    const std::string file = session_file_name(writer);
    Session s;
    {
      WriterLock lock(*this, file);
      if (!lock.error().empty()) return fail(res, 409, lock.error());
      if (const std::string e = load_session(o_.dir + "/" + file, writer, s); !e.empty()) return fail(res, 409, e);
    }
    json j = state(s);
    j["file"] = file;
    answer(res, j);
  }

  // Throws std::invalid_argument with `what` as its text, which read_sample turns into its
  // returned message. The range test is a negated "inside", so a value that compares false with
  // both bounds is refused.
  static double number(const json& j, const char* key, double lo, double hi, const char* what) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number() || !(it->get<double>() >= lo && it->get<double>() <= hi))
      throw std::invalid_argument(std::string(what));
    return it->get<double>();
  }

  // The sample of a request, checked against the prompt list and the bounds; "" or why it is refused.
  std::string read_sample(const json& body, SessionSample& s) const {
    try {
      // With 72 prompts the places run from 0 to 71.
      const double prompt = number(body, "prompt", 0, static_cast<double>(prompts_.size()) - 1,
                                   "\"prompt\" must be the place of a prompt, from 0");
      // The range check lets 2.5 through; after this test the cast to an index loses nothing.
      if (prompt != std::floor(prompt)) return "\"prompt\" must be a whole number";
      s.prompt = static_cast<std::size_t>(prompt);
      s.width = number(body, "width", 1, kMaxCoordinate, "\"width\" must be a number from 1 to 100000");
      s.height = number(body, "height", 1, kMaxCoordinate, "\"height\" must be a number from 1 to 100000");
      s.pixel_ratio = number(body, "ratio", 0.1, 16, "\"ratio\" must be a number from 0.1 to 16");
    } catch (const std::invalid_argument& e) {
      return e.what();
    }
    const auto label = body.find("label");
    if (label == body.end() || !label->is_string()) return "no \"label\" given";
    s.label = label->get<std::string>();
    // Catches a page still working from another prompt list, whose sample would otherwise be filed
    // under the wrong character.
    if (s.label != prompts_[s.prompt])
      return "prompt " + std::to_string(s.prompt) + " is '" + prompts_[s.prompt] + "', not the label sent";
    const auto pointer = body.find("pointer");
    // A missing or non-string field becomes "", which the next test refuses.
    s.pointer = pointer != body.end() && pointer->is_string() ? pointer->get<std::string>() : "";
    if (s.pointer != "mouse" && s.pointer != "pen" && s.pointer != "touch")
      return "\"pointer\" must be \"mouse\", \"pen\" or \"touch\"";
    const auto strokes = body.find("strokes");
    if (strokes == body.end() || !strokes->is_array() || strokes->empty())
      return "\"strokes\" must be a list of strokes, not empty";
    if (strokes->size() > kMaxStrokesPerSample)
      return std::to_string(strokes->size()) + " strokes, above " + std::to_string(kMaxStrokesPerSample);
    // Runs over all strokes, because the limit is for the whole sample. Each stroke is added and
    // checked before its points are copied.
    std::size_t points = 0;
    for (std::size_t k = 0; k < strokes->size(); ++k) {
      const json& stroke = (*strokes)[k];
      const std::string where = "stroke " + std::to_string(k + 1);
      if (!stroke.is_array() || stroke.empty()) return where + " is not a list of points, not empty";
      points += stroke.size();
      if (points > kMaxPointsPerSample)
        return "more than " + std::to_string(kMaxPointsPerSample) + " points in one sample";
      auto& out = s.strokes.emplace_back();
      for (std::size_t p = 0; p < stroke.size(); ++p) {
        const json& pt = stroke[p];
        // Tests the type before it reads the value, since get<double> throws on anything but a
        // number.
        const auto ok = [&](std::size_t i, double lo, double hi) {
          return pt[i].is_number() && pt[i].get<double>() >= lo && pt[i].get<double>() <= hi;
        };
        // The array and size tests must stay in front: ok() indexes the point without checking.
        if (!pt.is_array() || pt.size() != 3 || !ok(0, -kMaxCoordinate, kMaxCoordinate) ||
            !ok(1, -kMaxCoordinate, kMaxCoordinate) || !ok(2, 0, kMaxMillis))
          return where + ", point " + std::to_string(p + 1) +
                 ": expected [x, y, t], x and y within 100000 css px, t from 0 to 3600000 ms";
        out.push_back({pt[0].get<double>(), pt[1].get<double>(), pt[2].get<double>()});
      }
    }
    return "";
  }

  void sample(const json& body, httplib::Response& res) {
    const std::string writer = writer_of(body, res);
    if (writer.empty()) return;
    SessionSample s;
    // Checked before the lock is taken, so a malformed request never makes other writers wait.
    if (const std::string e = read_sample(body, s); !e.empty()) return fail(res, 400, e);
    const std::string file = session_file_name(writer);
    Session session;
    {
      WriterLock lock(*this, file);
      if (!lock.error().empty()) return fail(res, 409, lock.error());
      const std::string path = o_.dir + "/" + file;
      // Loaded anew under the lock: keep_sample rewrites the whole file from this copy, and an
      // older one would drop samples that another server on the directory has added.
      if (const std::string e = load_session(path, writer, session); !e.empty()) return fail(res, 409, e);
      if (const std::string e = keep_sample(path, session, s); !e.empty()) {
        // The status is told from the wording: both limit messages of keep_sample begin with "the
        // session" and give 413, while a failed write gives 500. Rewording those messages means
        // changing this test.
        const bool full = e.starts_with("the session");
        return fail(res, full ? 413 : 500, full ? e : "the sample could not be kept: " + e);
      }
      ++kept_;
    }
    // keep_sample has updated `session`, so the state already includes the new sample.
    answer(res, state(session));
  }

  // The contact sheet of a writer's session, as render draws one.
  void check(const httplib::Request& req, httplib::Response& res) {
    // Puts the query parameter into the form writer_of expects, so the name meets the same rules
    // as in a POST; a missing one arrives as "" and is refused.
    const json body = {{"writer", req.get_param_value("writer")}};
    const std::string writer = writer_of(body, res);
    if (writer.empty()) return;
    const std::string file = session_file_name(writer);
    Session session;
    {
      WriterLock lock(*this, file);
      if (!lock.error().empty()) return fail(res, 409, lock.error());
      if (const std::string e = load_session(o_.dir + "/" + file, writer, session); !e.empty()) return fail(res, 409, e);
    }
    InkSet ink;
    // Works from the copy in memory after the lock is released. A session without samples skips
    // the reader and gives a sheet with no cells.
    if (!session.lines.empty()) read_inkml(session_document(session), file, ink);
    // A tenth of a css pixel is finer than any pointer; the sheet fits each sample to its cell.
    std::vector<Instance> instances;
    std::vector<SheetSample> cells;
    // The cells keep pointers to these elements, so the vector must not reallocate while it grows.
    instances.reserve(ink.samples.size());
    for (const InkSample& s : ink.samples) {
      Instance& in = instances.emplace_back();
      std::size_t begin = 0;
      // Each entry is the index one past the last point of a stroke: ends of 3 and 5 make strokes
      // of the points 0 to 2 and 3 to 4.
      for (const std::uint32_t end : s.stroke_end) {
        Stroke& st = in.emplace_back();
        for (std::size_t k = begin; k < end; ++k)
          st.push_back({static_cast<int>(std::lround(s.points[k].x * 10)), static_cast<int>(std::lround(s.points[k].y * 10))});
        begin = end;
      }
      // A label that is not one character with a code up to 255 gets the code 0 in its cell.
      const long code = single_code_point(s.label);
      // Captioned with its place in the prompt list, counted from 1 as the page counts.
      const std::size_t k = cells.size();
      const std::string place = k < session.prompts.size() ? std::to_string(session.prompts[k] + 1) : "";
      cells.push_back({static_cast<int>(code < 0 || code > 255 ? 0 : code), place, &in});
    }
    // Counted before the cut to kMaxCells, so the title gives the full number even when the sheet
    // shows fewer.
    const std::size_t n = cells.size();
    if (cells.size() > static_cast<std::size_t>(kMaxCells)) cells.resize(static_cast<std::size_t>(kMaxCells));
    const std::string title = writer + ": " + std::to_string(n) + (n == 1 ? " sample" : " samples");
    res.set_header("Content-Security-Policy", kSheetPolicy);
    res.set_content(draw_sheet(title, cells), "image/svg+xml");
  }

  const CaptureOptions& o_;
  // Not changed after the constructor, so the workers read it without the mutex.
  std::vector<std::string> prompts_;
  httplib::Server http_;
  int port_ = 0;
  int socket_ = -1;  // the listening socket
  std::mutex mutex_;  // one session written at a time
  std::atomic<long> kept_{0};
};

// Returns the exit status of a usage error, so that a caller can return the call itself.
int usage(const std::string& what) {
  std::cerr << "gesturetool capture: " << what << "\nusage: gesturetool " << kCaptureUsage << "\n";
  return 2;
}

}  // namespace

std::string parse_capture_args(const std::vector<std::string_view>& args, CaptureOptions& o) {
  static constexpr OptionRule kOptions[] = {
      {"--prompt", OptionRule::kText},
      {"--repeat", OptionRule::kNumber, 1, 100},
      {"--port", OptionRule::kNumber, 0, 65535},
      {"--listen", OptionRule::kText},
  };
  ParsedArgs parsed;
  if (std::string e = parse_options(args, kOptions, parsed); !e.empty()) return e;
  if (parsed.operands.size() > 1) return "more than one directory";
  if (!parsed.operands.empty()) o.dir = parsed.operands[0];
  bool prompt_given = false;
  for (const GivenOption& g : parsed.options) {
    const std::string_view v = g.value;
    if (g.name == "--prompt") {
      // split_prompt appends to the list, so it has to start out empty.
      o.prompt.clear();
      if (std::string e = split_prompt(v, o.prompt); !e.empty()) return e;
      prompt_given = true;
    } else if (g.name == "--repeat") {
      o.repeat = static_cast<int>(g.number);
    } else if (g.name == "--port") {
      o.port = static_cast<int>(g.number);
    } else if (g.name == "--listen") {
      if (v.empty()) return "--listen: no address given";
      o.address = v;
      o.listen_given = true;
    }
  }
  // An operand that is itself "" ends here too.
  if (o.dir.empty()) return "no directory given";
  // The result can be ignored, as the default holds nothing but visible ASCII characters.
  if (!prompt_given) split_prompt(kDefaultPrompt, o.prompt);
  // Every place in the expanded list is one sample of a session: the 36 default characters with
  // --repeat 100 ask for 3600.
  if (o.prompt.size() * static_cast<std::size_t>(o.repeat) > kMaxSamplesPerSession)
    return std::to_string(o.prompt.size()) + " characters " + std::to_string(o.repeat) + " times over is above " +
           std::to_string(kMaxSamplesPerSession) + " samples, the most a session holds";
  return "";
}

int capture(const CaptureOptions& o) {
  struct stat st;
  // Creates the last part of the path only, so the parent must exist. EEXIST is accepted whatever
  // has the name; the next check decides whether it is usable.
  if (mkdir(o.dir.c_str(), 0755) != 0 && errno != EEXIST) {
    std::cerr << "gesturetool capture: " << os_error(o.dir) << "\n";
    return 2;
  }
  // Both rights are needed to create files in a directory: the sessions, their temporary files and
  // the locks. stat follows links, so a link to a directory will do.
  if (stat(o.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(o.dir.c_str(), W_OK | X_OK) != 0) {
    std::cerr << "gesturetool capture: " << o.dir << ": not a directory this user can write\n";
    return 2;
  }
  Server server(o);
  return server.run();
}

int capture_command(const std::vector<std::string_view>& args) {
  CaptureOptions o;
  if (const std::string e = parse_capture_args(args, o); !e.empty()) return usage(e);
  return capture(o);
}

}  // namespace gesture
