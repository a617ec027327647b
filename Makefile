# scred: `make run [FILE=...]` builds and starts the editor; `make test` builds
# and runs every test. Both first check for what they need (tools/deps) and
# install what is missing where apt-get can.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
DESTDIR ?=
BUILD_PACKAGES := g++ cmake make libattr1-dev
TEST_PACKAGES := $(BUILD_PACKAGES) libgtest-dev tmux groff-base man-db locales
CMAKE_FLAGS := -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
QUIET := ./tools/quietly
SUMMARY := tests passed|tests failed|Total Test time
# The build's own makes say nothing about the directories they enter.
MAKEFLAGS += --no-print-directory

# libclang-rt-dev: the fuzzer runtime of the clang found (tools/deps).
FUZZ_PACKAGES := clang cmake make
FUZZ_SECONDS ?= 60
FUZZERS := keys read roundtrip

.PHONY: run test build deps test-deps clean bench screenshots install install-files uninstall fuzz soak roundtrip

run: build
	./build/scred $(FILE)

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS) --target scred

# Three builds: the release build (unit and end-to-end tests against the real
# binary), one with sanitizers and a signed char, one with an unsigned char.
# Each step prints a line of summary and names the tests it skipped; a
# failing one prints everything. Last, the layout of the lines changed since
# the last commit is checked, where clang-format is there.
test: test-deps
	@$(QUIET) configure '' cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSCRED_WERROR=ON \
	      -DSCRED_TESTS=ON $(CMAKE_FLAGS)
	@$(QUIET) build '' cmake --build build -j $(JOBS)
	@$(QUIET) configure-san '' cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DSCRED_WERROR=ON \
	      -DSCRED_SANITIZE=ON -DSCRED_CHAR=signed -DSCRED_BENCH=OFF -DSCRED_TESTS=ON
	@$(QUIET) build-san '' cmake --build build-san -j $(JOBS)
	@$(QUIET) configure-uchar '' cmake -S . -B build-uchar -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DSCRED_WERROR=ON -DSCRED_CHAR=unsigned -DSCRED_BENCH=OFF -DSCRED_TESTS=ON
	@$(QUIET) build-uchar '' cmake --build build-uchar -j $(JOBS)
	@cd build-san && ../$(QUIET) 'sanitizers, signed char' '$(SUMMARY)' \
	      ctest --output-on-failure -j $(JOBS) -LE e2e
	@cd build-uchar && ../$(QUIET) 'unsigned char' '$(SUMMARY)' \
	      ctest --output-on-failure -j $(JOBS) -LE e2e
	@cd build && ../$(QUIET) 'release with end-to-end' '$(SUMMARY)' \
	      ctest --output-on-failure -j $(JOBS)
	@$(QUIET) format '^(checked|skipped)' ./tools/format-check

# Every text file under /usr/share/doc, /usr/include and /etc (make test
# takes a sample): saved untouched it is the same bytes, and one character
# typed on one line changes that line only.
roundtrip: test-deps
	@$(QUIET) configure '' cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSCRED_WERROR=ON \
	      -DSCRED_TESTS=ON $(CMAKE_FLAGS)
	@$(QUIET) build '' cmake --build build -j $(JOBS) --target scred_tests
	SCRED_ROUNDTRIP_ALL=1 ./build/tests/scred_tests --gtest_filter='RealFiles.*'

# The README's pictures of the screen, drawn from the program itself.
screenshots: test-deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSCRED_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS) --target scred_screenshot
	./build/scred_screenshot doc

# The other editors the benchmarks run beside scred (Debian packages).
BENCH_PEERS := nano vim ne dte

bench: build
	@./tools/deps $(BENCH_PEERS)
	cmake --build build -j $(JOBS)
	for b in build/bench/*; do [ -f "$$b" ] && [ -x "$$b" ] && echo "== $$b" && "$$b"; done

# The binary and its manual page under $(DESTDIR)$(PREFIX).
BINARY ?= build/scred
install: build install-files
install-files:
	install -D -m 0755 $(BINARY) $(DESTDIR)$(PREFIX)/bin/scred
	install -D -m 0644 doc/scred.1 $(DESTDIR)$(PREFIX)/share/man/man1/scred.1

uninstall:
	rm -f $(DESTDIR)$(PREFIX)/bin/scred $(DESTDIR)$(PREFIX)/share/man/man1/scred.1

# The libFuzzer targets, built with clang in build-fuzz, each run for
# FUZZ_SECONDS from the seeds in tests/fuzz/corpus/NAME; what they find
# grows build-fuzz/corpus/NAME, and an input that breaks one is left as
# build-fuzz/crash-* (make it a unit test).
fuzz:
	@./tools/deps $(FUZZ_PACKAGES)
	@./tools/deps libclang-rt-dev
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DSCRED_FUZZ=ON -DSCRED_SANITIZE=ON -DSCRED_TESTS=OFF -DSCRED_BENCH=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	for f in $(FUZZERS); do \
	  mkdir -p build-fuzz/corpus/$$f && \
	  ./build-fuzz/tests/fuzz/fuzz_$$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=build-fuzz/ build-fuzz/corpus/$$f tests/fuzz/corpus/$$f || exit 1; \
	done

# More of the key-stream soak than `make test` runs: SEEDS streams of
# SOAK_KEYS keys in the sanitizer build. A failing seed is printed with the
# fewest keys that still fail.
SEEDS ?= 100
SOAK_KEYS ?= 3000
soak: test-deps
	@$(QUIET) configure-san '' cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DSCRED_WERROR=ON \
	      -DSCRED_SANITIZE=ON -DSCRED_CHAR=signed -DSCRED_BENCH=OFF -DSCRED_TESTS=ON
	@$(QUIET) build-san '' cmake --build build-san -j $(JOBS) --target scred_soak
	./build-san/tests/soak/scred_soak --seeds 1-$(SEEDS) --keys $(SOAK_KEYS) --quiet

deps:
	@./tools/deps $(BUILD_PACKAGES)

test-deps:
	@./tools/deps $(TEST_PACKAGES)

clean:
	rm -rf build build-san build-uchar build-fuzz
