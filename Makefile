# Thin front door over CMake/Ninja. `make test` and `make run` are the two
# commands the README promises.
BUILD ?= build
JOBS ?= $(shell nproc)
# Tests spend much of their time waiting (on sockets, engines, windows), so
# CI runs more of them at once than it has cores.
TEST_JOBS ?= $(JOBS)
# Every build here builds exactly what CI builds: line tables only and unity
# units for the test programs and the larger libraries (docs/building.md
# says why). They are the project's defaults too, so a tree configured by
# hand builds the same; named here as well so that a tree once configured
# otherwise takes them again at `make configure`. A developer opts out on
# the command line, e.g. CMAKE_FLAGS="-DTARNELL_UNITY_TESTS=OFF
# -DTARNELL_LINE_DEBUG=OFF" (for `make asan` too).
CMAKE_FLAGS ?= -DTARNELL_LINE_DEBUG=ON -DTARNELL_UNITY_TESTS=ON

.PHONY: setup configure build test run bench asan clean cmake-flags

# Installs what is missing; one package query when nothing is.
setup:
	bash scripts/setup

# Configured once, after the set-up; from then on the build re-runs CMake by
# itself when a CMakeLists.txt changes. `make configure` configures again.
$(BUILD)/build.ninja: | setup
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: setup
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# TEST_ARGS: more ctest options (CI leaves out the cases its tree without
# windows has run already).
test: build
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(TEST_JOBS) --timeout 300 $(TEST_ARGS)

# The flags above, for .ci/run's tree without windows.
cmake-flags:
	@echo $(CMAKE_FLAGS)

run: build
	bash scripts/run-demo $(BUILD)

bench: build
	@ls $(BUILD)/bench/*/ 2>/dev/null || true

asan:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="$(CMAKE_FLAGS) -DTARNELL_SANITIZE=ON -DTARNELL_BENCH=OFF"

clean:
	rm -rf $(BUILD) build-asan
