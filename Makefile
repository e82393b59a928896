# The two commands of the README: `make demo` and `make test`.
JOBS ?= $(shell nproc)
BUILD ?= build
TEST_BUILD ?= build-test
FUZZ_BUILD ?= build-fuzz

.PHONY: all deps build demo test test-build fuzz-build

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORVIK_BUILD_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	@scripts/run-demo $(BUILD)

# Tests build with AddressSanitizer and UndefinedBehaviorSanitizer.
test-build: deps
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDORVIK_SANITIZE=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)

# The libFuzzer targets need clang: a second build of only what they need. Each fuzzes 30 seconds
# (DORVIK_FUZZ_SECONDS=n or DORVIK_RELIABILITY_LONG=1 for longer runs).
fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DDORVIK_FUZZ=ON -DDORVIK_BUILD_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target dorvik_fuzzers

test: test-build fuzz-build
	cd $(TEST_BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 600
	cd $(FUZZ_BUILD) && ctest -j $(JOBS) --output-on-failure
