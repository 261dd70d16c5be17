# make run   - install what is missing, build (Release) and start Lumenfly
# make test  - install what is missing, build (Debug) and run every test through CTest, but for the
#              stress suite (label stress: real threads and real time), which make tsan runs
# make bench - build (Release) and run the benchmarks, then the running application on a private X
#              server (bench/desktop/run.sh)
# make fuzz  - build the libFuzzer targets with clang into build/fuzz (run them by hand)
# make asan  - build (Debug) with AddressSanitizer and UBSan into build/asan and run every test
# make tsan  - build (Debug) with ThreadSanitizer into build/tsan, against a Qt built for it (once, into
#              build/qt-tsan), and run every test, the stress suite too
# make install   - build (Release) and install under PREFIX (~/.local unless given), registered as
#                  the handler of lumenfly:// links
# make uninstall - remove what make install installed and the link handler
JOBS ?= $(shell nproc)
PREFIX ?= $(HOME)/.local
DEBUG_DIR := build/debug
RELEASE_DIR := build/release

FUZZ_DIR := build/fuzz
ASAN_DIR := build/asan
TSAN_DIR := build/tsan
TSAN_QT_DIR := build/qt-tsan

.PHONY: run test bench fuzz asan tsan install uninstall deps clean

deps:
	@scripts/install-deps.sh

# The benchmarks are built here too, so that a change that breaks one fails make test.
$(DEBUG_DIR)/build.ninja:
	cmake -S . -B $(DEBUG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMENFLY_BUILD_BENCH=ON

$(RELEASE_DIR)/build.ninja:
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMENFLY_BUILD_BENCH=ON

run: deps $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) --target lumenfly -j $(JOBS)
	$(RELEASE_DIR)/src/app/lumenfly

test: deps $(DEBUG_DIR)/build.ninja
	cmake --build $(DEBUG_DIR) -j $(JOBS)
	ctest --test-dir $(DEBUG_DIR) --output-on-failure -j $(JOBS) -LE stress

bench: deps $(RELEASE_DIR)/build.ninja
	@scripts/install-deps.sh bench
	cmake --build $(RELEASE_DIR) --target benchmarks -j $(JOBS)
	@for b in $(RELEASE_DIR)/bench/bench_*; do [ -f "$$b" ] && [ -x "$$b" ] || continue; echo "== $$b"; $$b || exit 1; done
	bench/desktop/run.sh $(RELEASE_DIR)
	bench/desktop/memory.sh $(RELEASE_DIR)

install: deps $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) --target lumenfly -j $(JOBS)
	scripts/desktop-install.sh install "$(PREFIX)" $(RELEASE_DIR)

uninstall:
	scripts/desktop-install.sh uninstall "$(PREFIX)" $(RELEASE_DIR)

fuzz:
	@scripts/install-deps.sh fuzz
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16 \
	  -DLUMENFLY_BUILD_TESTS=OFF -DLUMENFLY_BUILD_FUZZERS=ON
	cmake --build $(FUZZ_DIR) --target fuzzers -j $(JOBS)

asan: deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMENFLY_SANITIZE=address,undefined
	cmake --build $(ASAN_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan/suppressions.txt \
	  UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS)

# With g++: clang 16's ThreadSanitizer aborts in the clone() through which Qt 6.4 starts every
# process. Against a Qt built for ThreadSanitizer (scripts/build-tsan-qt.sh, once per machine into
# build/qt-tsan), so that it sees Qt's own locks and hand-offs; tools/tsan/suppressions.txt hides only
# what the uninstrumented C libraries do inside themselves, so any report left is a race of ours.
# A build/tsan configured against another Qt is started afresh.
tsan: deps
	@scripts/build-tsan-qt.sh $(TSAN_QT_DIR)
	@grep -qs '^Qt6_DIR:PATH=$(CURDIR)/$(TSAN_QT_DIR)/' $(TSAN_DIR)/CMakeCache.txt || rm -rf $(TSAN_DIR)
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMENFLY_SANITIZE=thread -DLUMENFLY_WEB_WIDGETS=OFF \
	  -DCMAKE_PREFIX_PATH=$(CURDIR)/$(TSAN_QT_DIR)
	cmake --build $(TSAN_DIR) -j $(JOBS)
	TSAN_OPTIONS="second_deadlock_stack=1 history_size=4 suppressions=$(CURDIR)/tools/tsan/suppressions.txt" \
	  ctest --test-dir $(TSAN_DIR) --output-on-failure -j $(JOBS)

clean:
	rm -rf build
