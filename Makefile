# Thin wrapper over CMake: `make run` and `make test` set up a fresh Debian machine themselves.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
EXAMPLE_OUT ?= $(BUILD_DIR)/example-parts
PGO_BUILD_DIR ?= build-pgo

.PHONY: all deps configure build run test package pgo clean

all: build

deps:
	sh scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

run: build
	sh scripts/run-example.sh $(BUILD_DIR)

# The package ships the profile-guided build: the same parts, written faster.
package: pgo
	cd $(PGO_BUILD_DIR) && cpack -G DEB

# Optional profile-guided build (GCC) in $(PGO_BUILD_DIR); see scripts/build-pgo.sh.
pgo: deps
	sh scripts/build-pgo.sh $(PGO_BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
