# The two commands a new machine needs: `make run` and `make check`. Both install what is missing.
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
TSAN_DIR ?= build-tsan
JOBS ?= 2
SOURCE_DIRS := $(wildcard app session protocol player ui platform service tools tests bench)
TSAN_OPTIONS_CHECK := halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp

.PHONY: all deps configure build run check test test-asan test-tsan format-check format clean

all: build

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD_DIR) -j$(JOBS)

run: build
	scripts/run-demo $(BUILD_DIR)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(JOBS)

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer, in a build folder of its own.
test-asan: deps
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DVELMARA_SANITIZE=address,undefined \
	      -DVELMARA_BENCHMARKS=OFF
	cmake --build $(ASAN_DIR) -j$(JOBS)
	ctest --test-dir $(ASAN_DIR) --output-on-failure -j$(JOBS)

# The client's tests, whose threads meet in the session, under ThreadSanitizer; they talk to the
# service of the plain build, which has its own tests.
test-tsan: build
	cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DVELMARA_SANITIZE=thread -DVELMARA_BENCHMARKS=OFF \
	      -DVELMARA_BUILD_SERVICE=OFF -DVELMARA_SERVICE_PATH=$(CURDIR)/$(BUILD_DIR)/service/velmara-service
	cmake --build $(TSAN_DIR) -j$(JOBS) --target unit_tests integration_tests velmara
	TSAN_OPTIONS="$(TSAN_OPTIONS_CHECK)" ctest --test-dir $(TSAN_DIR) --output-on-failure -j$(JOBS)

format-check:
	find $(SOURCE_DIRS) \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 -r clang-format --dry-run --Werror

format:
	find $(SOURCE_DIRS) \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 -r clang-format -i

check: test test-asan test-tsan format-check

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TSAN_DIR)
