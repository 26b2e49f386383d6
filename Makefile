# The two commands a new machine needs: `make run` and `make check`. Both install what is missing.
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
TSAN_DIR ?= build-tsan
RELEASE_DIR ?= build-release
FUZZ_DIR ?= build-fuzz
# Seconds each fuzz target runs: at length in `make fuzz`, briefly in `make check`.
FUZZ_SECONDS ?= 60
FUZZ_CHECK_SECONDS ?= 20
JOBS ?= 2
# Tests run at once within one suite; `make check` raises it, since most tests wait rather than compute.
TEST_JOBS ?= $(JOBS)
ASAN_TEST_JOBS ?= $(TEST_JOBS)
SOURCE_DIRS := $(wildcard base app session protocol player ui platform service tools tests bench fuzz)
# Every line of a step is labelled with the step when `make check` runs the steps side by side.
SHELL := /bin/bash
.SHELLFLAGS := -o pipefail -c
LABEL ?=
label = $(if $(LABEL),2>&1 | sed -u 's/^/[$@] /')
TSAN_OPTIONS_CHECK := halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp

.PHONY: all deps configure build programs run check test asan-build test-asan tsan-build test-tsan \
        test-release test-fuzz fuzz \
        fuzz-build deb format-check format clean

all: build

deps:
	scripts/install-deps $(label)

# Warnings are errors only in the project's own checks; `make check` sets this for every build it makes.
WERROR ?=
WERROR_FLAG = $(if $(WERROR),-DVELMARA_WERROR=ON)

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR_FLAG) $(label)

build: configure
	cmake --build $(BUILD_DIR) -j$(JOBS) $(label)

# Only what `make run` starts: the client and the stand-in service, not the tests and benchmarks.
programs: configure
	cmake --build $(BUILD_DIR) -j$(JOBS) --target velmara velmara-service

run: programs
	scripts/run-demo $(BUILD_DIR) $(if $(LIBRARY),--library "$(LIBRARY)")

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(TEST_JOBS) $(label)

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer, in a build folder of its own.
asan-build: deps
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DVELMARA_SANITIZE=address,undefined \
	      -DVELMARA_BENCHMARKS=OFF $(WERROR_FLAG) $(label)
	cmake --build $(ASAN_DIR) -j$(JOBS) $(label)

test-asan: asan-build
	ctest --test-dir $(ASAN_DIR) --output-on-failure -j$(ASAN_TEST_JOBS) $(label)

# The client's tests, whose threads meet in the session, under ThreadSanitizer; they talk to the
# service of the plain build, which has its own tests.
tsan-build: deps
	cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DVELMARA_SANITIZE=thread -DVELMARA_BENCHMARKS=OFF \
	      -DVELMARA_BUILD_SERVICE=OFF -DVELMARA_SERVICE_PATH=$(CURDIR)/$(BUILD_DIR)/service/velmara-service \
	      $(WERROR_FLAG) $(label)
	cmake --build $(TSAN_DIR) -j$(JOBS) --target unit_tests integration_tests velmara $(label)

# No proxy lookups (tests/tsan.supp says why): the tests talk to loopback only.
test-tsan: tsan-build build
	TSAN_OPTIONS="$(TSAN_OPTIONS_CHECK)" GIO_USE_PROXY_RESOLVER=dummy ctest --test-dir $(TSAN_DIR) --output-on-failure -j$(TEST_JOBS) $(label)

# What a packager builds: the two programs in a Release build (building them is the check).
test-release: deps
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DVELMARA_BENCHMARKS=OFF $(WERROR_FLAG) $(label)
	cmake --build $(RELEASE_DIR) -j$(JOBS) --target velmara velmara-service $(label)

# The libFuzzer targets (fuzz/), built with clang and only they, in a build folder of their own.
fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMARA_FUZZ=ON \
	      -DVELMARA_BENCHMARKS=OFF $(WERROR_FLAG) $(label)
	cmake --build $(FUZZ_DIR) -j$(JOBS) --target fuzz_targets $(label)

# Each fuzz target in turn for FUZZ_SECONDS; what they find is kept in $(FUZZ_DIR)/fuzz-crashes.
fuzz: fuzz-build
	fuzz/run-fuzzers $(FUZZ_DIR) $(FUZZ_SECONDS)

# The same briefly, so that a decoder that crashes again is caught.
test-fuzz: fuzz-build
	fuzz/run-fuzzers $(FUZZ_DIR) $(FUZZ_CHECK_SECONDS) $(label)

# The Debian package of a Release build: velmara_<version>_<arch>.deb in the release folder.
deb: deps
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DVELMARA_BENCHMARKS=OFF $(WERROR_FLAG)
	cmake --build $(RELEASE_DIR) -j$(JOBS) --target velmara velmara-service
	cd $(RELEASE_DIR) && cpack

format-check:
	find $(SOURCE_DIRS) \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 -r clang-format --dry-run --Werror $(label)

format:
	find $(SOURCE_DIRS) \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 -r clang-format -i

# The steps side by side: most tests wait on a window, a server or a clock, so one suite after
# another leaves the cores idle. All builds come first, so that no test waits behind a compiler.
# -k lets every step finish, so that one run shows all that failed.
# The sanitizer suite takes longest, so it runs one more test at once than the others; more at once
# than this makes a loaded machine's timing what the tests measure.
CHECK_TEST_JOBS ?= 2
CHECK_ASAN_TEST_JOBS ?= 3
CHECK_MAKE = $(MAKE) --no-print-directory -k -j6 WERROR=1 LABEL=1 TEST_JOBS=$(CHECK_TEST_JOBS) \
             ASAN_TEST_JOBS=$(CHECK_ASAN_TEST_JOBS)
check:
	$(CHECK_MAKE) build asan-build tsan-build test-release fuzz-build format-check
	$(CHECK_MAKE) test test-asan test-tsan test-fuzz

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TSAN_DIR) $(RELEASE_DIR) $(FUZZ_DIR)
