# make        install missing packages, configure and build build/quorvex
# make test   the same, then run every test through ctest
# make bench  the same, then run the benchmarks
# make check  the tests under AddressSanitizer+UndefinedBehaviorSanitizer, and
#             the concurrent parts' tests under ThreadSanitizer (scripts/check)
# make fuzz   each libFuzzer target for FUZZ_SECONDS (scripts/fuzz)
BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: all deps configure build test bench clean check fuzz

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(BUILD) -G Ninja

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	$(BUILD)/bench/startup_bench
	@if [ -x $(BUILD)/bench/history_bench ]; then $(BUILD)/bench/history_bench; fi
	$(BUILD)/bench/schemas_bench
	$(BUILD)/bench/memory_bench

clean:
	rm -rf $(BUILD) build-asan build-tsan

check: deps
	JOBS=$(JOBS) scripts/check

fuzz: deps
	JOBS=$(JOBS) FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz

# make demo   build quorvex and quorvex-sandbox, then run the guided tour against the sandbox
.PHONY: demo
demo: configure
	cmake --build $(BUILD) --target quorvex quorvex-sandbox -j $(JOBS)
	@scripts/demo $(BUILD)
