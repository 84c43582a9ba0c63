// gesturetool capture: the session files' names and layout, and the built server end to end on
// 127.0.0.1: hostile requests, many at once, a kill in the middle of a write and a clean stop.
// Every request of these tests goes to the loopback address, bounded in number and in time.

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "capture_session.h"
#include "run_program.h"

// POSIX leaves the declaration of this variable to the program. It is handed to posix_spawn, so
// the server runs with the test's own environment.
extern char** environ;

namespace gesture {
namespace {

namespace fs = std::filesystem;

// The built gesturetool serving `dir`, stopped by the destructor when a test has not stopped it.
class CaptureServer {
 public:
  // Starts the server on port 0, which lets the system pick a free port, so several servers can
  // run side by side. The pointers in argv are taken after the last word is in place: a later
  // insert could move the strings they point into.
  CaptureServer(const std::string& dir, std::vector<std::string> args) {
    std::vector<std::string> words = {GESTURETOOL, "capture", dir, "--port", "0"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    // posix_spawn finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe; the child has no use for the
    // read end.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    // The test's own copy of the write end has to go. While it stays open, the read loop in stop()
    // never sees the end of the output and would wait forever.
    close(out[1]);
    out_ = out[0];
    // The first line names the port; the server is listening once it is written.
    const std::string first = read_line(std::chrono::seconds(20));
    // The last colon is taken because an address earlier in the line may hold colons too. A line
    // ending in ":40123" gives 40123. Without a colon the port stays 0, which tests catch with
    // ASSERT_GT and the line itself as the message.
    const std::size_t at = first.rfind(':');
    if (at != std::string::npos) port_ = std::atoi(first.c_str() + at + 1);
    first_line_ = first;
  }
  // SIGKILL cannot be caught or ignored, so the wait inside stop() ends even when the server
  // hangs. After an earlier stop() just the pipe is left to close.
  ~CaptureServer() {
    if (pid_ > 0) stop(SIGKILL);
    if (out_ >= 0) close(out_);
  }
  // A copy would signal the same process and close the same descriptor a second time.
  CaptureServer(const CaptureServer&) = delete;
  CaptureServer& operator=(const CaptureServer&) = delete;

  int port() const { return port_; }
  const std::string& first_line() const { return first_line_; }

  // Sends `sig` and waits; the exit status (128 + signal when one ended it) and the rest of stdout.
  std::pair<int, std::string> stop(int sig) {
    kill(pid_, sig);
    int status = 0;
    // Reaps the child, so no zombie is left. What the server wrote before it ended stays in the
    // pipe and is read below.
    waitpid(pid_, &status, 0);
    // Marks the process as gone for the destructor. The number may be given to another process
    // once waited for, and kill() with -1 would signal every process the user may signal, hence
    // the test for a value above 0 there.
    pid_ = -1;
    std::string rest;
    char buf[4096];
    for (ssize_t n; (n = read(out_, buf, sizeof buf)) > 0;) rest.append(buf, static_cast<std::size_t>(n));
    // The same convention as a shell's: an exit by SIGKILL, signal 9, gives 137, and a normal exit
    // gives its own code.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), rest};
  }

  // Gives each caller a client of its own, so threads share no connection. The timeouts, in
  // seconds, turn a server that stops answering into a failed request instead of a test that
  // hangs.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(5);
    c.set_read_timeout(20);
    return c;
  }

 private:
  // Reads up to a newline, the end of the output or the deadline, and returns what came until
  // then, perhaps nothing. It takes one byte at a time so that no output after the newline is
  // swallowed; stop() returns that part.
  std::string read_line(std::chrono::seconds patience) {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{out_, POLLIN, 0};
      // The short wait of 100 ms brings the loop back to its deadline while the server is silent.
      // An interrupted poll is tried again in the same way.
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(out_, &c, 1) != 1 || c == '\n') break;
      line += c;
    }
    return line;
  }

  // The value -1 here and in the descriptor below means there is nothing to stop or close.
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
  std::string first_line_;
};

// A sample of `points` points on one stroke, as the page sends it.
std::string sample_body(const std::string& writer, int prompt, const std::string& label, int points = 3) {
  // Opens the list of strokes and its single stroke; the "]]}" at the end closes both and the
  // object. Three points give [[10,20,0],[11,21,1],[12,22,2]]. The remainders keep x within 10 to
  // 59 and y within 20 to 56, inside the 400 by 300 pad for any number of points.
  std::string strokes = "[[";
  for (int k = 0; k < points; ++k)
    strokes += (k ? "," : "") + std::string("[") + std::to_string(10 + k % 50) + "," + std::to_string(20 + k % 37) +
               "," + std::to_string(k) + "]";
  // Writer and label go in as they are, without JSON escaping, so callers pass text that holds no
  // quote, backslash or control character, or else get a malformed body.
  return R"({"writer":")" + writer + R"(","prompt":)" + std::to_string(prompt) + R"(,"label":")" + label +
         R"(","width":400,"height":300,"ratio":2,"pointer":"pen","strokes":)" + strokes + "]]}";
}

// Every file of `dir`, hidden ones too, with its contents.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  // Keyed by file name, so two snapshots compare equal whatever order the directory is listed in,
  // and a changed byte, a new file or a missing one makes them differ.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) files[e.path().filename().string()] = file_contents(e.path());
  return files;
}

// Each name is checked for the exact problem text and then mapped to a file name, refused or not.
// Byte positions in the messages count from 1: in "tab\there" the tab follows three letters and is
// byte 4.
TEST(CaptureSession, WritersNamesAreCheckedAndFileNamesNeverLeaveTheDirectory) {
  struct Case {
    std::string name;
    std::string problem;  // "" when the name is taken
  } cases[] = {
      {"Ann Lee", ""},
      {"Zoë Ångström", ""},  // UTF-8 is a name like any other; its file name has '_' for it
      {"..", ""},            // dots are made '_': no file name of "." or ".."
      {"../../x", "a writer's name with a path separator '/'"},
      {"a\\b", "a writer's name with a path separator '\\'"},
      {"tab\there", "a writer's name with a control character (byte 4)"},
      {"c1\xC2\x85", "a writer's name with a control character (byte 3)"},
      {"bad\xFFutf8", "a writer's name that is not UTF-8 (byte 4)"},
      {"", "no writer's name given"},
      {" Ann", "a writer's name that starts or ends with a space"},  // read back as "Ann" otherwise
      {std::string(201, 'w'), "a writer's name of 201 bytes, above 200"},
  };
  // Gathers the file names over all cases. Inserting one that is already there returns false,
  // which shows two writers mapped to the same file.
  std::set<std::string> files;
  for (const Case& c : cases) {
    EXPECT_EQ(writer_name_problem(c.name), c.problem) << c.name;
    // The mapping is safe for any bytes, the refused names too.
    const std::string f = session_file_name(c.name);
    EXPECT_EQ(f.find('/'), std::string::npos) << f;
    EXPECT_NE(f[0], '.') << f;
    EXPECT_EQ(f.find(".."), std::string::npos) << f;
    // The bound is 59 bytes: up to 40 from the name, a dash, 12 hexadecimal digits and the 6 of
    // ".inkml".
    EXPECT_LE(f.size(), 40u + 1 + 12 + 6) << f;
    EXPECT_TRUE(files.insert(f).second) << "two names share " << f;
  }
  // Pins the mapping to a literal value. If it changed, a writer's existing session would be
  // looked for under another name and not be resumed.
  EXPECT_EQ(session_file_name("Ann Lee"), "Ann_Lee-47c3a3d3058e.inkml");
  // Names that differ only past the cut, or only in bytes made '_', have files of their own.
  EXPECT_NE(session_file_name(std::string(45, 'w') + "1"), session_file_name(std::string(45, 'w') + "2"));
  EXPECT_NE(session_file_name("a b"), session_file_name("a_b"));
}

// Prompt 1 is kept before prompt 0, yet the file must list them by prompt. The writer's name and
// the labels hold characters that XML escapes, so writing and reading back are both put to the
// test.
TEST(CaptureSession, ASessionReadsBackAndRefusesAnotherWritersOrForeignFile) {
  TempDir dir;
  const std::string path = dir.file("s.inkml");
  Session s;
  // No file exists yet, and that is no error: an empty string means success and the session starts
  // out empty.
  ASSERT_EQ(load_session(path, "Ann & <Bo>", s), "");
  // In order: prompt, label, width, height, pixel ratio, pointer and the strokes, whose points are
  // x, y and time. This one has two strokes, of two points and one.
  SessionSample a{1, "<", 400, 300, 2, "touch", {{{1, 2, 0}, {3.5, 4.25, 16.5}}, {{5, 6, 40}}}};
  ASSERT_EQ(keep_sample(path, s, a), "");
  SessionSample b{0, "&", 400, 300, 2, "mouse", {{{7, 8, 0}}}};
  ASSERT_EQ(keep_sample(path, s, b), "");
  EXPECT_EQ(file_contents(path),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<ink xmlns=\"http://www.w3.org/2003/InkML\">\n"
            "<annotation type=\"writer\">Ann &amp; &lt;Bo&gt;</annotation>\n"
            "<traceFormat><channel name=\"X\" type=\"decimal\" units=\"css px\"/><channel name=\"Y\" "
            "type=\"decimal\" units=\"css px\"/><channel name=\"T\" type=\"decimal\" units=\"ms\"/></traceFormat>\n"
            "<traceGroup><annotation type=\"truth\">&amp;</annotation><annotation type=\"prompt\">0</annotation>"
            "<annotation type=\"device\">400 x 300 css px, 2 px per css px, mouse</annotation>"
            "<trace>7 8 0</trace></traceGroup>\n"
            "<traceGroup><annotation type=\"truth\">&lt;</annotation><annotation type=\"prompt\">1</annotation>"
            "<annotation type=\"device\">400 x 300 css px, 2 px per css px, touch</annotation>"
            "<trace>1 2 0, 3.5 4.25 16.5</trace><trace>5 6 40</trace></traceGroup>\n"
            "</ink>\n");
  Session again;
  ASSERT_EQ(load_session(path, "Ann & <Bo>", again), "");
  EXPECT_EQ(again.prompts, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(again.labels, (std::vector<std::string>{"&", "<"}));
  // One point from prompt 0 and three from prompt 1.
  EXPECT_EQ(again.points, 4u);
  // Written again, a prompt's sample is replaced, its points given back.
  SessionSample c{1, "<", 400, 300, 2, "touch", {{{9, 9, 0}}}};
  ASSERT_EQ(keep_sample(path, again, c), "");
  // The three points of the old sample leave the count and the single new one enters it: 4 - 3 + 1
  // = 2.
  EXPECT_EQ(again.points, 2u);
  // The third line of the file is the writer annotation, so that is the line the message names.
  EXPECT_EQ(load_session(path, "Bo", again), path + ":3: the session of another writer");
  dir.write("other.inkml", "<ink/>\n");
  EXPECT_EQ(load_session(dir.file("other.inkml"), "Bo", again),
            dir.file("other.inkml") + ":2: not a capture session (this line is not as capture writes it)");
  // A name planted as a link is not followed.
  fs::create_symlink(path, dir.file("link.inkml"));
  // The link leads to a session that loads for this very writer, so the refusal can come from
  // nothing but the link. The wording of the message is left open.
  EXPECT_NE(load_session(dir.file("link.inkml"), "Ann & <Bo>", again), "");
}

// Wrong words must end the program with status 2, an empty standard output, and the complaint
// followed by the usage on standard error. Positions in --prompt count characters, not bytes: the
// three bytes after the "a" are one character, number 2, whose code 8364 lies above 255.
TEST(Capture, WrongWordsGetTheUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string what;
  } cases[] = {
      {{}, "no directory given"},
      {{"d", "--repeat", "0"}, "--repeat: expected a whole number from 1 to 100, got '0'"},
      {{"d", "--port", "70000"}, "--port: expected a whole number from 0 to 65535, got '70000'"},
      {{"d", "--prompt", "a b"}, "--prompt: character 2 is not a visible character with a code from 33 to 255 (UTF-8)"},
      {{"d", "--prompt", "a\xE2\x82\xAC"}, "--prompt: character 2 is not a visible character with a code from 33 to 255 (UTF-8)"},
      {{"d", "--prompt", "abcdefghij", "--repeat", "101"}, "--repeat: expected a whole number from 1 to 100, got '101'"},
      {{"d", "e"}, "more than one directory"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> args = {"capture"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun r = run_program(GESTURETOOL, dir.path(), args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "gesturetool capture: " + c.what +
                         "\nusage: gesturetool capture DIR [--prompt CHARS] [--repeat N] [--port P] [--listen ADDRESS]\n");
    // The directory "d" named in the arguments must not have been created: the words are checked
    // before anything is made on disk. A fresh directory for each case keeps one case from hiding
    // another's leftovers.
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

// One good sample is kept first, so there is a session that a refused request could damage. After
// that, each request must get its exact status and message, and the directory must stay byte for
// byte the same.
TEST(Capture, HostileRequestsAreRefusedWithClearErrorsAndLeaveTheDirectoryWhole) {
  TempDir dir;
  CaptureServer server(dir.path(), {"--prompt", "ab"});
  ASSERT_GT(server.port(), 0) << server.first_line();
  httplib::Client c = server.client();
  auto kept = c.Post("/api/sample", sample_body("Ann", 0, "a"), "application/json");
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->status, 200) << kept->body;
  // Two characters without --repeat make 4 prompts, so each is asked for twice. The places run
  // from 0 to 3, which is why a case below is refused for prompt 4.
  EXPECT_EQ(kept->body, R"({"kept":[0],"next":1,"others":0,"total":4,"writer":"Ann"})");
  const auto before = snapshot(dir.path());
  ASSERT_EQ(before.size(), 2u);  // the session and its lock

  // 2097152 bytes, twice the limit on a request body.
  const std::string big(2 << 20, ' ');
  // One point above the limit of 4000. The body is still far below the limit in bytes, so it is
  // the count of points that gets it refused.
  std::string many_points = sample_body("Ann", 1, "b", 4001);
  std::string many_strokes = R"({"writer":"Ann","prompt":1,"label":"b","width":400,"height":300,"ratio":2,)"
                             R"("pointer":"pen","strokes":[)";
  // 65 strokes of one point each: one stroke too many, with the number of points far from its own
  // limit.
  for (int k = 0; k < 65; ++k) many_strokes += (k ? "," : "") + std::string("[[1,1,0]]");
  many_strokes += "]}";
  // Ends after the pointer on purpose; each case adds its own "strokes" and the closing brace.
  const std::string head = R"({"writer":"Ann","prompt":1,"label":"b","width":400,"height":300,"ratio":2,"pointer":"pen",)";
  struct Case {
    std::string path, body, type;
    int status;
    std::string error;
  } cases[] = {
      {"/api/sample", big, "application/json", 413, "a request body above 1048576 bytes"},
      {"/api/session", R"({"writer":"../../x"})", "application/json", 400, "a writer's name with a path separator '/'"},
      {"/api/sample", sample_body("../../x", 1, "b"), "application/json", 400,
       "a writer's name with a path separator '/'"},
      {"/api/session", R"({"writer":"a\u0000b"})", "application/json", 400,
       "a writer's name with a control character (byte 2)"},
      {"/api/session", "{\"writer\":\"" + std::string(300, 'x') + "\"}", "application/json", 400,
       "a writer's name of 300 bytes, above 200"},
      {"/api/sample", head + R"("strokes":[[[1,2]]]})", "application/json", 400,
       "stroke 1, point 1: expected [x, y, t], x and y within 100000 css px, t from 0 to 3600000 ms"},
      {"/api/sample", head + R"("strokes":[[[1,2,0],["1",2,3]]]})", "application/json", 400,
       "stroke 1, point 2: expected [x, y, t], x and y within 100000 css px, t from 0 to 3600000 ms"},
      {"/api/sample", head + R"("strokes":[[[1e300,2,0]]]})", "application/json", 400,
       "stroke 1, point 1: expected [x, y, t], x and y within 100000 css px, t from 0 to 3600000 ms"},
      {"/api/sample", head + R"("strokes":[[[1,2,-1]]]})", "application/json", 400,
       "stroke 1, point 1: expected [x, y, t], x and y within 100000 css px, t from 0 to 3600000 ms"},
      {"/api/sample", head + R"("strokes":[[]]})", "application/json", 400, "stroke 1 is not a list of points, not empty"},
      {"/api/sample", head + R"("strokes":[]})", "application/json", 400, "\"strokes\" must be a list of strokes, not empty"},
      {"/api/sample", head + R"("strokes":{"a":1}})", "application/json", 400, "\"strokes\" must be a list of strokes, not empty"},
      {"/api/sample", many_points, "application/json", 400, "more than 4000 points in one sample"},
      {"/api/sample", many_strokes, "application/json", 400, "65 strokes, above 64"},
      {"/api/sample", sample_body("Ann", 1, "a"), "application/json", 400, "prompt 1 is 'b', not the label sent"},
      {"/api/sample", sample_body("Ann", 4, "a"), "application/json", 400, "\"prompt\" must be the place of a prompt, from 0"},
      {"/api/sample", R"({"writer":"Ann","prompt":1.5})", "application/json", 400, "\"prompt\" must be a whole number"},
      {"/api/sample", "[1,2", "application/json", 400, "the request body is not a JSON object"},
      {"/api/sample", std::string(100000, '['), "application/json", 400, "the request body is not a JSON object"},
      {"/api/session", R"({"writer":"Ann"})", "text/plain", 415, "a request body must be application/json"},
  };
  for (const Case& k : cases) {
    auto r = c.Post(k.path, k.body, k.type);
    // An empty result means no answer came at all, and the lines below would read through it, so
    // the test stops here.
    ASSERT_TRUE(r) << k.error;
    EXPECT_EQ(r->status, k.status) << k.error;
    std::string quoted;  // as JSON writes it
    // Quotes are the one character in these messages that JSON has to escape, so nothing else is
    // handled. A new message with a backslash would need more.
    for (const char ch : k.error) quoted += ch == '"' ? std::string("\\\"") : std::string(1, ch);
    EXPECT_EQ(r->body, R"({"error":")" + quoted + R"("})");
  }
  // Another site's name for this address is turned away.
  auto rebound = c.Get("/api/config", {{"Host", "attacker.example:80"}});
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);
  EXPECT_EQ(rebound->body, R"({"error":"this server answers only to 127.0.0.1, localhost and [::1] on its port"})");
  EXPECT_EQ(snapshot(dir.path()), before);
  EXPECT_FALSE(fs::exists(fs::path(dir.path()).parent_path() / "x"));
}

// The writer's name holds markup characters, which must arrive whole through the query and come
// out escaped in the SVG.
TEST(Capture, TheCheckViewIsTheContactSheetWithTheNameEscaped) {
  TempDir dir;
  CaptureServer server(dir.path(), {"--prompt", "ab", "--repeat", "1"});
  httplib::Client c = server.client();
  const std::string writer = "<b>Bo & Al";
  auto kept = c.Post("/api/sample", sample_body(writer, 1, "b"), "application/json");
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->status, 200) << kept->body;
  // The name in percent encoding: %3C and %3E are the angle brackets, %20 a space and %26 the
  // ampersand, which would end the parameter if written plainly.
  auto sheet = c.Get("/check?writer=%3Cb%3EBo%20%26%20Al");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->status, 200);
  EXPECT_EQ(sheet->get_header_value("Content-Type"), "image/svg+xml");
  EXPECT_EQ(sheet->get_header_value("Content-Security-Policy"),
            "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'");
  EXPECT_NE(sheet->body.find("<text class=\"t\" x=\"4\" y=\"14\">&lt;b&gt;Bo &amp; Al: 1 sample</text>"),
            std::string::npos);
  EXPECT_EQ(sheet->body.find("<b>"), std::string::npos);
  // One sample drawn large, captioned with its character and its place in the prompts.
  EXPECT_NE(sheet->body.find("<text x=\"200\" y=\"446\">b 2</text>"), std::string::npos) << sheet->body;
  // The page itself loads nothing but its own files.
  auto page = c.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // Compares the first 39 characters, the length of the expected text, so the directives after
  // these two may change without breaking the test.
  EXPECT_EQ(page->get_header_value("Content-Security-Policy").substr(0, 39), "default-src 'none'; script-src 'self'; ");
  EXPECT_NE(page->body.find("<canvas id=\"pad\""), std::string::npos);
}

// A single thread drives 1000 non-blocking sockets with poll, so the connections are open together
// without a thread for each.
TEST(Capture, AThousandConcurrentRequestsAreAnsweredAndTheSessionStaysWhole) {
  TempDir dir;
  CaptureServer server(dir.path(), {"--prompt", "abcdefghij", "--repeat", "100"});
  ASSERT_GT(server.port(), 0) << server.first_line();
  rlimit lim;
  getrlimit(RLIMIT_NOFILE, &lim);
  // A thousand sockets and the test's other descriptors can exceed a common soft limit of 1024, so
  // it is set to 4096, or to the hard limit if that is lower. The server is already running and
  // keeps its own limit.
  lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 4096);
  setrlimit(RLIMIT_NOFILE, &lim);
  constexpr int kRequests = 1000;
  // Every third a sample of its own prompt, every third refused, every third the configuration.
  std::vector<std::string> requests;
  for (int k = 0; k < kRequests; ++k) {
    std::string body, path = "/api/sample";
    // Ten characters asked for 100 times make 1000 prompts, so each k is a valid place. The label
    // has to match it: k = 12 is the third character of its round, 'c'.
    if (k % 3 == 0) body = sample_body("Many", k, std::string(1, static_cast<char>('a' + k % 10)));
    if (k % 3 == 1) body = sample_body("../../x", k, "a");
    // With "Connection: close" the server ends the connection after its answer, so the end of the
    // stream marks a complete answer and no length has to be parsed. The Host line must name the
    // server's own address and port, or the answer would be 403.
    std::string req = (k % 3 == 2 ? "GET /api/config" : "POST " + path) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                      std::to_string(server.port()) + "\r\nConnection: close\r\n";
    if (!body.empty())
      req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    requests.push_back(req + "\r\n" + body);
  }
  struct Conn {
    int fd;
    std::size_t sent = 0;
    std::string got;
    bool done = false;
  };
  std::vector<Conn> conns;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(server.port()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int k = 0; k < kRequests; ++k) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    // On a non-blocking socket this returns before the connection stands, so its result says
    // little. The socket turns writable once the attempt is over, and a failure then shows in
    // send().
    connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    conns.push_back({fd, 0, {}, false});
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::size_t open = conns.size();
  while (open > 0 && std::chrono::steady_clock::now() < until) {
    std::vector<pollfd> p;
    // Finished connections are left out of the poll list, so its positions differ from those in
    // conns; this list leads back from one to the other.
    std::vector<std::size_t> which;
    for (std::size_t k = 0; k < conns.size(); ++k) {
      if (conns[k].done) continue;
      const bool sending = conns[k].sent < requests[k].size();
      p.push_back({conns[k].fd, static_cast<short>(sending ? POLLOUT : POLLIN), 0});
      which.push_back(k);
    }
    if (poll(p.data(), p.size(), 200) <= 0) continue;
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (p[i].revents == 0) continue;
      Conn& cn = conns[which[i]];
      const std::string& req = requests[which[i]];
      if (cn.sent < req.size()) {
        // MSG_NOSIGNAL makes writing to a closed connection return an error, where SIGPIPE would
        // end the whole test program. A partial send is normal; the next round goes on from where
        // it stopped.
        const ssize_t n = send(cn.fd, req.data() + cn.sent, req.size() - cn.sent, MSG_NOSIGNAL);
        if (n > 0) cn.sent += static_cast<std::size_t>(n);
        if (n < 0 && errno != EAGAIN && errno != EINPROGRESS) cn.done = true, --open;
        continue;
      }
      char buf[8192];
      const ssize_t n = recv(cn.fd, buf, sizeof buf, 0);
      if (n > 0) cn.got.append(buf, static_cast<std::size_t>(n));
      // Zero bytes mean the server has closed the connection, so the answer is complete. An error
      // also ends the wait, and the text received so far is judged below.
      if (n == 0 || (n < 0 && errno != EAGAIN)) cn.done = true, --open;
    }
  }
  EXPECT_EQ(open, 0u) << "requests still unanswered after 60 seconds";
  std::set<std::size_t> expected;
  for (int k = 0; k < kRequests; ++k) {
    close(conns[static_cast<std::size_t>(k)].fd);
    const std::string& got = conns[static_cast<std::size_t>(k)].got;
    if (k % 3 == 0) {
      EXPECT_EQ(got.substr(0, 15), "HTTP/1.1 200 OK") << k << ": " << got.substr(0, 200);
      expected.insert(static_cast<std::size_t>(k));
    } else if (k % 3 == 1) {
      EXPECT_EQ(got.substr(0, 24), "HTTP/1.1 400 Bad Request") << k;
      EXPECT_NE(got.find(R"({"error":"a writer's name with a path separator '/'"})"), std::string::npos) << k;
    } else {
      EXPECT_EQ(got.substr(0, 15), "HTTP/1.1 200 OK") << k;
    }
  }
  // Every kept sample is in the session, once, in order; nothing else is in the directory.
  Session s;
  const std::string file = session_file_name("Many");
  ASSERT_EQ(load_session(dir.file(file), "Many", s), "");
  EXPECT_EQ(std::set<std::size_t>(s.prompts.begin(), s.prompts.end()), expected);
  // The sets above would hide a prompt stored twice; comparing the counts shows it. Both are 334,
  // the multiples of 3 from 0 to 999.
  EXPECT_EQ(s.prompts.size(), expected.size());
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
  // The lock file stays beside the session. Any other name here would be a leftover from writing.
  EXPECT_EQ(names, (std::set<std::string>{file, "." + file + ".lock"}));
  const auto [status, out] = server.stop(SIGTERM);
  // The server handles SIGTERM and exits by itself; ended by the signal it would give 128 + 15 =
  // 143.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "capture: stopped (Terminated); " + std::to_string(expected.size()) +
                     " samples kept in this run, every one on disk\n");
}

TEST(Capture, TwoServersWritingAsOneWriterTakeTurns) {
  // Each server alone would read the session, add its sample and write it back: without the
  // writer's lock, one server's samples would be written over by the other's.
  TempDir dir;
  CaptureServer a(dir.path(), {"--prompt", "ab", "--repeat", "50"});
  CaptureServer b(dir.path(), {"--prompt", "ab", "--repeat", "50"});
  ASSERT_GT(a.port(), 0) << a.first_line();
  ASSERT_GT(b.port(), 0) << b.first_line();
  std::atomic<int> refused{0};
  // Posts every second place from `first`, so the two servers share the 100 prompts without
  // overlap: one gets 0, 2 up to 98 with label "a", the other 1, 3 up to 99 with label "b".
  auto post = [&](const CaptureServer& server, int first) {
    httplib::Client c = server.client();
    for (int k = first; k < 100; k += 2) {
      auto r = c.Post("/api/sample", sample_body("Pat", k, k % 2 ? "b" : "a", 300), "application/json");
      if (!r || r->status != 200) ++refused;
    }
  };
  // std::thread copies its arguments, and a CaptureServer cannot be copied, so each is passed by
  // reference. Both servers outlive the joins.
  std::thread even(post, std::cref(a), 0), odd(post, std::cref(b), 1);
  even.join();
  odd.join();
  EXPECT_EQ(refused, 0);
  Session s;
  ASSERT_EQ(load_session(dir.file(session_file_name("Pat")), "Pat", s), "");
  std::vector<std::size_t> all(100);
  for (std::size_t k = 0; k < all.size(); ++k) all[k] = k;
  // Comparing with the full list 0 to 99 finds a lost sample, a doubled one and a wrong order at
  // once.
  EXPECT_EQ(s.prompts, all);
}

TEST(Capture, AServerKilledMidWriteLeavesEveryEarlierSampleReadable) {
  TempDir dir;
  const std::string sessions = dir.file("s");
  CaptureServer server(sessions, {"--prompt", "ab", "--repeat", "100"});
  ASSERT_GT(server.port(), 0) << server.first_line();
  // Samples of 1,000 points, one after the other, until the kill; each answer says it is on disk.
  std::atomic<int> acknowledged{0};
  std::atomic<bool> stop{false};
  // The count rises only after a 200, so it never exceeds what the server has confirmed. The kill
  // makes the request under way fail, which ends the loop even before `stop` is seen.
  std::thread writer([&] {
    httplib::Client c = server.client();
    for (int k = 0; k < 200 && !stop; ++k) {
      auto r = c.Post("/api/sample", sample_body("Kim", k, k % 2 ? "b" : "a", 1000), "application/json");
      if (!r || r->status != 200) break;
      acknowledged = k + 1;
    }
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (acknowledged < 20 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // SIGKILL gives the server no chance to finish or tidy up, wherever its writing stands.
  server.stop(SIGKILL);
  stop = true;
  writer.join();
  // Read after the join, when the count can no longer change.
  const int n = acknowledged;
  ASSERT_GE(n, 20);
  // The session reads back with every acknowledged sample, and converts.
  Session s;
  ASSERT_EQ(load_session(sessions + "/" + session_file_name("Kim"), "Kim", s), "");
  // There may be more samples than confirmed ones: the kill can fall between the write to disk and
  // the answer.
  ASSERT_GE(s.prompts.size(), static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) EXPECT_EQ(s.prompts[static_cast<std::size_t>(k)], static_cast<std::size_t>(k));
  const ProgramRun r = run_program(GESTURETOOL, dir.path(), {"convert", "--from", "inkml", "s", "-o", "k.dat"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string table = file_contents(dir.file("k.samples.tsv"));
  // One line for each sample and one for the header, so 25 samples make 26 lines.
  EXPECT_EQ(static_cast<std::size_t>(std::count(table.begin(), table.end(), '\n')), s.prompts.size() + 1) << r.out;
  // A server started again resumes the session where it stopped.
  CaptureServer again(sessions, {"--prompt", "ab", "--repeat", "100"});
  auto resumed = again.client().Post("/api/session", R"({"writer":"Kim"})", "application/json");
  ASSERT_TRUE(resumed);
  // Places are filled from 0 without gaps, so the number of samples kept is also the next place to
  // ask for.
  EXPECT_NE(resumed->body.find("\"next\":" + std::to_string(s.prompts.size()) + ","), std::string::npos)
      << resumed->body;
}

}  // namespace
}  // namespace gesture
