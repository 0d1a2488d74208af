# The two quick-start commands (`make run`, `make test`) and helpers around CMake.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
export ASAN_OPTIONS ?= detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS ?= suppressions=$(CURDIR)/tests/lsan.supp
export TSAN_OPTIONS ?= halt_on_error=1:second_deadlock_stack=1
CTEST = ctest --output-on-failure --no-tests=error -j $(JOBS)

.PHONY: deps build release run test test-normal test-asan test-tsan test-fuzz bench format clean

deps:
	bash scripts/install-deps

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

release: deps
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build build-release -j $(JOBS)

# Converts the bundled example MIDI file to an accords file and back.
run: release
	bash scripts/run-example build-release

test: test-normal test-asan test-tsan test-fuzz

test-normal: build
	cd build && $(CTEST)

test-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=address,undefined $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)
	cd build-asan && $(CTEST) -LE windowed

test-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=thread $(CMAKE_FLAGS)
	cmake --build build-tsan -j $(JOBS) --target tsan_tests
	cd build-tsan && $(CTEST) --no-tests=ignore -L tsan

test-fuzz: deps
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	cd build-fuzz && $(CTEST) --no-tests=ignore -L fuzz

bench: release
	cmake --build build-release -j $(JOBS) --target benchmarks

# Formats the lines changed since the last commit in the style of .clang-format.
format: deps
	git clang-format --force HEAD

clean:
	rm -rf build build-release build-asan build-tsan build-fuzz
