// zinnia_adapter: Zinnia, an SVM recognizer in common use for isolated characters, as a
// recognizer of exttest:
//   exttest --recognizer build/adapters/zinnia/zinnia_adapter
// It speaks the protocol of docs/external-recognizer.md (version 1) on its standard input and
// output. The training samples it is sent go to Zinnia's trainer as bench/zinnia_compare hands them
// over (to_zinnia_character), each class named by its decimal character code; at the end of
// training the model is written into a scratch directory of its own (under TMPDIR, else /tmp),
// read back and the directory removed. Each guess is Zinnia's three best classes, weighted 1000 for
// the best and 1000 * exp(score - best score) for the others.
//
// Exit status: 0 at the end of its input; 1 when a line is not the protocol or Zinnia fails (the
// error stream says which).
#include <unistd.h>
#include <zinnia.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "zinnia_ink.h"

using nlohmann::json;

namespace {

std::FILE* protocol_out = nullptr;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "zinnia_adapter: %s\n", what.c_str());
  std::exit(1);
}

void answer(const json& message) {
  const std::string line = message.dump() + "\n";
  if (std::fwrite(line.data(), 1, line.size(), protocol_out) != line.size() || std::fflush(protocol_out) != 0) {
    fail("cannot write the answer");
  }
}

gesture::Instance instance_of(const json& strokes) {
  gesture::Instance ink;
  for (const json& stroke : strokes) {
    gesture::Stroke points;
    for (const json& p : stroke) points.push_back({p.at(0).get<int>(), p.at(1).get<int>()});
    ink.push_back(std::move(points));
  }
  return ink;
}

bool has_points(const gesture::Instance& ink) {
  for (const gesture::Stroke& s : ink) {
    if (!s.empty()) return true;
  }
  return false;
}

// Trains the model from what |trainer| holds; null when it holds nothing.
zinnia::Recognizer* train(zinnia::Trainer& trainer, std::size_t samples) {
  if (samples == 0) return nullptr;
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zinnia_adapter.XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) fail("cannot make a scratch directory in " + dir);
  const std::string model = dir + "/model";
  const bool trained = trainer.train(model.c_str());
  std::unique_ptr<zinnia::Recognizer> recognizer(zinnia::Recognizer::create());
  const bool opened = trained && recognizer->open(model.c_str());
  const std::string why = !trained ? trainer.what() : opened ? "" : recognizer->what();
  std::remove(model.c_str());
  std::remove((model + ".txt").c_str());
  rmdir(dir.c_str());
  if (!trained) fail("Zinnia training failed: " + why);
  if (!opened) fail("Zinnia cannot open its model: " + why);
  return recognizer.release();
}

}  // namespace

int main() {
  // The protocol has the standard output to itself: whatever Zinnia prints goes to the error stream.
  const int protocol_fd = dup(1);
  if (protocol_fd < 0 || dup2(2, 1) < 0) fail("cannot set up its output");
  protocol_out = fdopen(protocol_fd, "w");
  if (protocol_out == nullptr) fail("cannot set up its output");

  std::unique_ptr<zinnia::Character> c(zinnia::Character::create());
  std::unique_ptr<zinnia::Trainer> trainer(zinnia::Trainer::create());
  std::unique_ptr<zinnia::Recognizer> recognizer;
  std::size_t samples = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    json message;
    try {
      message = json::parse(line);
      const std::string type = message.at("type").get<std::string>();
      if (type == "hello") {
        answer({{"type", "hello"}, {"protocol", 1}});
      } else if (type == "init") {
        trainer.reset(zinnia::Trainer::create());
        recognizer.reset();
        samples = 0;
      } else if (type == "train") {
        const gesture::Instance ink = instance_of(message.at("strokes"));
        if (!has_points(ink)) continue;
        to_zinnia_character(ink, *c);
        c->set_value(std::to_string(message.at("code").get<int>()).c_str());
        if (!trainer->add(*c)) fail(std::string("Zinnia refuses a training sample: ") + trainer->what());
        ++samples;
      } else if (type == "end_training") {
        recognizer.reset(train(*trainer, samples));
        answer({{"type", "ready"}});
      } else if (type == "guess") {
        json guesses = json::array();
        const gesture::Instance ink = instance_of(message.at("strokes"));
        if (recognizer && has_points(ink)) {
          to_zinnia_character(ink, *c);
          std::unique_ptr<zinnia::Result> result(recognizer->classify(*c, 3));
          for (std::size_t k = 0; result && k < result->size(); ++k) {
            const double weight = 1000.0 * std::exp(result->score(k) - result->score(0));
            guesses.push_back({{"code", std::atoi(result->value(k))}, {"weight", std::lround(weight)}});
          }
        }
        answer({{"type", "guess"}, {"guesses", guesses}});
      }
    } catch (const json::exception& e) {
      fail(std::string("not a protocol line (") + e.what() + ")");
    }
  }
  return 0;
}
