# make        install missing packages, configure and build build/quorvex
# make test   the same, then run every test through ctest
# make bench  the same, then run the benchmarks
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test bench clean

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

clean:
	rm -rf $(BUILD)
