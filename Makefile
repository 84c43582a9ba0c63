# The two commands: `make demo` and `make test`. Everything else is a step of theirs.
BUILD     ?= build
SAN_BUILD ?= build-san
FUZZ_BUILD ?= build-fuzz
# make fuzz: seconds per fuzz target; the run inside make test takes FUZZ_CI_SECONDS.
FUZZ_SECONDS ?= 60
FUZZ_CI_SECONDS ?= 3
JOBS      ?= $(shell nproc)
# WERROR=ON turns every warning into an error (.ci/run builds so); it takes effect when a build
# directory is configured.
WERROR    ?= OFF

.PHONY: all deps build build-san build-fuzz demo test test-fast fuzz fuzz-ci bench tidy clean

all: build

# What the build needs, installed when missing; make demo and make test run it, a build never does.
deps:
	@tools/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHB_WERROR=$(WERROR)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

$(SAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DHB_SANITIZE=ON -DHB_WERROR=$(WERROR)

build-san: $(SAN_BUILD)/CMakeCache.txt
	cmake --build $(SAN_BUILD) -j $(JOBS)

# The fuzz targets: a clang build of their own (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer).
$(FUZZ_BUILD)/CMakeCache.txt:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DHB_FUZZ=ON -DHB_WERROR=$(WERROR)

build-fuzz: $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Every fuzz target for FUZZ_SECONDS, side by side; the corpus grows in $(FUZZ_BUILD)/corpus.
fuzz: build-fuzz
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# A few seconds per target from the seeds alone: a target that no longer builds or fails at once.
fuzz-ci: build-fuzz
	rm -rf $(FUZZ_BUILD)/ci-corpus $(FUZZ_BUILD)/ci-logs
	FUZZ_CORPUS=$(FUZZ_BUILD)/ci-corpus FUZZ_LOGS=$(FUZZ_BUILD)/ci-logs fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_CI_SECONDS)

# Builds $(BUILD) with its messages in $(BUILD)/build.log, for the commands that show only a table.
define quiet_build
mkdir -p $(BUILD) && { [ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo; } > $(BUILD)/build.log 2>&1 \
  && cmake --build $(BUILD) -j $(JOBS) >> $(BUILD)/build.log 2>&1 \
  || { tail -n 20 $(BUILD)/build.log; echo "the build failed: see $(BUILD)/build.log" >&2; exit 1; }
endef

# The demo keeps the build's messages in a log, so that its table stays on one screen.
demo: deps
	@echo "Building in $(BUILD)/ (messages in $(BUILD)/build.log)..."
	@$(quiet_build)
	@tools/demo.sh $(BUILD)

# Every test, once on the plain build and once under AddressSanitizer and UndefinedBehaviorSanitizer,
# then a short run of every fuzz target (fuzz-ci); all three run even when one fails, and the last
# two lines say what ran, was skipped (and why) and failed, then "N passed, N failed[, N skipped]".
test: deps build build-san
	@MAKE="$(MAKE)" tools/test-all.sh $(BUILD) $(SAN_BUILD) $(JOBS)

test-fast: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Every benchmark BENCH_REPETITIONS times, each program's report in $(BUILD)/bench/logs/; then
# only the table of the ratio lines they reported, each rate that of the fastest repetition
# (tools/bench-ratios.sh). The repetitions run in order, not interleaved: some benchmarks train
# their recognizer up to the size they are given and count on the smaller sizes coming first.
BENCH_REPETITIONS ?= 3
bench:
	@$(quiet_build)
	@rm -rf $(BUILD)/bench/ratios.txt $(BUILD)/bench/logs && mkdir -p $(BUILD)/bench/logs
	@echo "Running the benchmarks, $(BENCH_REPETITIONS) times each (a minute or two); reports in $(BUILD)/bench/logs/"
	@for b in $(BUILD)/bench/bench_*; do \
	  log=$(BUILD)/bench/logs/$$(basename $$b).txt; \
	  HB_BENCH_RATIOS=$(abspath $(BUILD))/bench/ratios.txt $$b --benchmark_repetitions=$(BENCH_REPETITIONS) > $$log 2>&1 \
	    || { tail -n 20 $$log; echo "$$b failed: see $$log" >&2; exit 1; }; \
	done
	@BENCH_REPETITIONS=$(BENCH_REPETITIONS) tools/bench-ratios.sh $(BUILD)/bench/ratios.txt

# The checks of .clang-tidy over every source of the build (its compile_commands.json).
tidy: build
	@command -v run-clang-tidy >/dev/null || { echo "make tidy needs run-clang-tidy (Debian package clang-tidy)" >&2; exit 1; }
	run-clang-tidy -quiet -p $(BUILD) -j $(JOBS) '^$(abspath .)/(harness|recognizers|programs|tools|tests|bench)/'

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
