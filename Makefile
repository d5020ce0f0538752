# Convenience wrapper around CMake for people who just want it to work.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Where `make install` puts the programs; DESTDIR, when given, is put in front of it (staging).
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps configure build test run bench clean install package format

all: build

deps:
	scripts/install-deps

# BUILD_TESTING is forced on: a tree configured without tests must not make `make test` pass
# by running nothing.
configure:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) -DBUILD_TESTING=ON

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: deps
	$(MAKE) build
	scripts/with-xvfb ctest --test-dir $(BUILD_DIR) --output-on-failure --no-tests=error -j $(JOBS)

run: deps
	$(MAKE) build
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
