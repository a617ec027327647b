# scred: `make run [FILE=...]` builds and starts the editor; `make test` builds
# and runs every test. Both install the Debian packages they need first.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES := g++ cmake make libgtest-dev tmux
CMAKE_FLAGS := -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

.PHONY: run test build deps clean bench

run: build
	./build/scred $(FILE)

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS) --target scred

# Three builds: the release build (unit and end-to-end tests against the real
# binary), one with sanitizers and a signed char, one with an unsigned char.
test: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSCRED_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS)
	cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DSCRED_WERROR=ON -DSCRED_SANITIZE=ON \
	      -DSCRED_CHAR=signed -DSCRED_BENCH=OFF >/dev/null
	cmake --build build-san -j $(JOBS)
	cmake -S . -B build-uchar -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCRED_WERROR=ON \
	      -DSCRED_CHAR=unsigned -DSCRED_BENCH=OFF >/dev/null
	cmake --build build-uchar -j $(JOBS)
	cd build-san && ctest --output-on-failure -j $(JOBS) -LE e2e
	cd build-uchar && ctest --output-on-failure -j $(JOBS) -LE e2e
	cd build && ctest --output-on-failure -j $(JOBS)

bench: build
	cmake --build build -j $(JOBS)
	for b in build/bench/*; do [ -f "$$b" ] && [ -x "$$b" ] && echo "== $$b" && "$$b"; done

deps:
	@./tools/deps $(PACKAGES)

clean:
	rm -rf build build-san build-uchar
