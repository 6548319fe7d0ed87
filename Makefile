# Thin front door over CMake/Ninja. `make test` and `make run` are the two
# commands the README promises.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: setup configure build test run bench asan clean

setup:
	bash scripts/setup

configure: setup
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS) --timeout 300

run: build
	bash scripts/run-demo $(BUILD)

bench: build
	@ls $(BUILD)/bench/*/ 2>/dev/null || true

asan:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DTARNELL_SANITIZE=ON -DTARNELL_BENCH=OFF"

clean:
	rm -rf $(BUILD) build-asan
