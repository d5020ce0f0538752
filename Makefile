# Convenience wrapper around CMake for people who just want it to work.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Where `make install` puts the programs; DESTDIR, when given, is put in front of it (staging).
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps deps-run configure build test run bench clean install package format

all: build

# Packages: `deps` those of scripts/debian-packages-run.txt and scripts/debian-packages.txt,
# `deps-run` only the first (building and running the two programs).
deps:
	scripts/install-deps

deps-run:
	scripts/install-deps run

# BUILD_TESTING is forced on: a tree configured without tests must not make `make test` pass
# by running nothing.
configure:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) -DBUILD_TESTING=ON

build: deps
	$(MAKE) configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	scripts/with-xvfb ctest --test-dir $(BUILD_DIR) --output-on-failure --no-tests=error -j $(JOBS)

# Only the two programs: the tests are built by `make test` (or `make build`). A new build folder
# is configured without them, so that their packages are not needed; one that has them keeps
# them.
run: deps-run
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) \
	  $(if $(wildcard $(BUILD_DIR)/CMakeCache.txt),,-DBUILD_TESTING=OFF)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quellix quellix-list
	$(BUILD_DIR)/quellix

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# The Debian package, $(BUILD_DIR)/quellix_<version>_<arch>.deb, installable with apt-get.
package: build
	cmake --build $(BUILD_DIR) --target package

# Formats every C++ source with .clang-format; `make test` fails while any file differs.
format:
	scripts/format

clean:
	rm -rf $(BUILD_DIR)
