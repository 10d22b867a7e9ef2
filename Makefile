# make          install what building needs, configure, and build build/quorvex and
#               build/quorvex-sandbox (nothing else: the tests come with make test)
# make demo     the same, then run the guided tour against the sandbox
# make test     build the programs and every test program, run every test through ctest
# make bench    build and run the benchmarks
# make check    the tests under AddressSanitizer+UndefinedBehaviorSanitizer, and
#               the concurrent parts' tests under ThreadSanitizer (scripts/check; clang 19)
# make fuzz     each libFuzzer target for FUZZ_SECONDS (scripts/fuzz; clang 19)
# make install  install quorvex, its manual pages and completion scripts under
#               PREFIX (default /usr/local), below DESTDIR when it is set
# make package  the Debian and the RPM package in build/package/ (the .deb checked with
#               lintian when present)
BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local

.PHONY: all deps configure build test bench clean check fuzz demo install package

all: build

deps:
	@scripts/install-deps base

$(BUILD)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(BUILD) -G Ninja

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS) --target quorvex quorvex-sandbox

test: configure
	cmake --build $(BUILD) -j $(JOBS) --target tests
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: configure
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	$(BUILD)/bench/startup_bench
	@if [ -x $(BUILD)/bench/history_bench ]; then $(BUILD)/bench/history_bench; fi
	$(BUILD)/bench/schemas_bench
	$(BUILD)/bench/updater_bench
	$(BUILD)/bench/memory_bench

clean:
	rm -rf $(BUILD) build-asan build-tsan

check:
	@scripts/install-deps base sanitize
	JOBS=$(JOBS) scripts/check

fuzz:
	@scripts/install-deps base sanitize
	JOBS=$(JOBS) FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz

demo: configure
	cmake --build $(BUILD) --target quorvex quorvex-sandbox -j $(JOBS)
	@scripts/demo $(BUILD)

install: configure
	cmake --build $(BUILD) -j $(JOBS) --target quorvex docs
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

package: configure
	@scripts/install-deps package
	cmake --build $(BUILD) -j $(JOBS) --target quorvex docs
	rm -rf $(BUILD)/package
	cd $(BUILD) && cpack -G "DEB;RPM"
	@if command -v lintian >/dev/null; then \
	  echo "lintian $(BUILD)/package/*.deb"; lintian --fail-on error $(BUILD)/package/*.deb; fi
