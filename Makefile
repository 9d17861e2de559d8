# The suite's commands. Each one installs what it needs on a fresh Debian 12
# machine (as root), so nothing has to be set up by hand.

JOBS      ?= $(shell nproc)
BUILD     ?= build
BUILD_SAN ?= build-asan

NATIVE_PACKAGES = cmake g++ make pkg-config libiio-dev libfftw3-dev libgtest-dev \
                  python3-numpy python3-scipy python3-matplotlib

.PHONY: all deps build test test-native test-sanitize demo clean

all: build

# Installs the Debian packages that are missing; quick when all are there.
deps:
	@tools/install-packages $(NATIVE_PACKAGES)

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

test-native: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(BUILD_SAN) -DCMAKE_BUILD_TYPE=Debug -DSUITE_SANITIZE=ON
	cmake --build $(BUILD_SAN) -j $(JOBS)
	cd $(BUILD_SAN) && ctest --output-on-failure -j $(JOBS)

test: test-native test-sanitize

clean:
	rm -rf $(BUILD) $(BUILD_SAN) build-armhf
