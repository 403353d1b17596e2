# Entry points for people and CI. Every target installs missing Debian
# packages first, so each works on a fresh machine.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
TSAN_BUILD ?= build-tsan
SCALAR_BUILD ?= build-scalar
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps build run test bench sanitize tsan scalar-test fuzz clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

run: build
	$(BUILD)/bin/creditsim run

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

bench: build
	$(BUILD)/bench/creditsim_bench --benchmark_counters_tabular=true

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	@cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCREDITSIM_SANITIZE=ON -DCREDITSIM_BUILD_BENCHMARKS=OFF >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j$(JOBS)
	cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j$(JOBS) -LE slow

# The suite under ThreadSanitizer: the sharded runs, the engine's helper
# thread, teams of threads and signal handling. Slow, browser and MPI tests
# add nothing threaded of ours and are left out.
tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCREDITSIM_TSAN=ON -DCREDITSIM_BUILD_BENCHMARKS=OFF >/dev/null
	@cmake --build $(TSAN_BUILD) -j$(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure -j$(JOBS) -LE "slow|browser|mpi"

# The suite built without Highway: only the scalar kernels, which must give
# the same bits (the conformance and differential tests check it).
scalar-test: deps
	@cmake -S . -B $(SCALAR_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCREDITSIM_USE_HIGHWAY=OFF -DCREDITSIM_BUILD_BENCHMARKS=OFF >/dev/null
	@cmake --build $(SCALAR_BUILD) -j$(JOBS)
	cd $(SCALAR_BUILD) && ctest --output-on-failure -j$(JOBS) -LE "slow|browser|mpi"

# Every libFuzzer target (clang only): its saved regressions, then
# FUZZ_SECONDS of fuzzing on a scratch copy of its corpus. See docs/fuzzing.md.
fuzz: deps
	@CC=clang-16 CXX=clang++-16 cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCREDITSIM_FUZZ=ON \
	  -DCREDITSIM_BUILD_TOOLS=OFF -DCREDITSIM_BUILD_TESTS=OFF -DCREDITSIM_BUILD_BENCHMARKS=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzz_targets
	fuzz/run-targets $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(TSAN_BUILD) $(SCALAR_BUILD) $(FUZZ_BUILD)
