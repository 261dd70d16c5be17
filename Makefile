# make run   - install what is missing, build (Release) and start Lumenfly
# make test  - install what is missing, build (Debug) and run every test through CTest
# make bench - build (Release) and run the benchmarks
# make fuzz  - build the libFuzzer targets with clang into build/fuzz (run them by hand)
JOBS ?= $(shell nproc)
DEBUG_DIR := build/debug
RELEASE_DIR := build/release

FUZZ_DIR := build/fuzz

.PHONY: run test bench fuzz deps clean

deps:
	@scripts/install-deps.sh

$(DEBUG_DIR)/build.ninja:
	cmake -S . -B $(DEBUG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug

$(RELEASE_DIR)/build.ninja:
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMENFLY_BUILD_BENCH=ON

run: deps $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) --target lumenfly -j $(JOBS)
	$(RELEASE_DIR)/src/app/lumenfly

test: deps $(DEBUG_DIR)/build.ninja
	cmake --build $(DEBUG_DIR) -j $(JOBS)
	ctest --test-dir $(DEBUG_DIR) --output-on-failure -j $(JOBS)

bench: deps $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) --target benchmarks -j $(JOBS)
	@for b in $(RELEASE_DIR)/bench/bench_*; do [ -f "$$b" ] && [ -x "$$b" ] || continue; echo "== $$b"; $$b || exit 1; done

fuzz:
	@scripts/install-deps.sh fuzz
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16 \
	  -DLUMENFLY_BUILD_TESTS=OFF -DLUMENFLY_BUILD_FUZZERS=ON
	cmake --build $(FUZZ_DIR) --target fuzzers -j $(JOBS)

clean:
	rm -rf build
