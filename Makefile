# SPDX-License-Identifier: GPL-2.0-or-later
# The suite's commands. Each one installs what it needs on a fresh Debian 12
# machine (as root), so nothing has to be set up by hand.

JOBS      ?= $(shell nproc)
BUILD     ?= build
BUILD_SAN ?= build-asan
BUILD_TSAN ?= build-tsan
BUILD_ARMHF ?= build-armhf
BUILD_FUZZ ?= build-fuzz
SUDO      := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)

# Quiet builds: the build's progress lines, not every "Entering directory"
# of the build tool's sub-makes nor CMake's compiler checks.
MAKEFLAGS += --no-print-directory
CMAKE_QUIET = --log-level=NOTICE

# The libiio clients (libiio-utils, python3-libiio), iiod and libad9361
# are tested against the simulated board; valgrind checks the programs'
# memory use.
NATIVE_PACKAGES = cmake g++ make pkg-config libiio-dev libfftw3-dev libgtest-dev \
                  python3-numpy python3-scipy python3-matplotlib libiio-utils python3-libiio valgrind iiod \
                  libad9361-dev

# GNU Radio's gr-iio blocks too, but only for the tests and their demo:
# a large install that the build and `make demo` do without.
GNURADIO_PACKAGES = gnuradio

# The board build: Debian's armhf cross compilers, the armhf multiarch
# libraries, qemu-arm to run the armhf tests, and what the tests use natively.
ARMHF_PACKAGES = cmake make file g++-arm-linux-gnueabihf qemu-user \
                 libiio-dev:armhf libfftw3-dev:armhf libgtest-dev:armhf libstdc++6:armhf \
                 python3-numpy python3-scipy python3-matplotlib

# Manual pages are checked with man-db's formatter.
NATIVE_PACKAGES += man-db groff-base
ARMHF_PACKAGES += man-db groff-base

.PHONY: all deps build test test-native test-sanitize test-tsan demo demo-gnuradio clean \
        deps-armhf build-armhf test-armhf package-armhf \
        deps-fuzz build-fuzz fuzz test-fuzz

all: build

# Installs the Debian packages that are missing; quick when all are there.
deps:
	@tools/install-packages $(NATIVE_PACKAGES)

build: deps
	cmake $(CMAKE_QUIET) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

test-native: build
	@tools/install-packages $(GNURADIO_PACKAGES)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	@tools/install-packages $(GNURADIO_PACKAGES)
	cmake $(CMAKE_QUIET) -S . -B $(BUILD_SAN) -DCMAKE_BUILD_TYPE=Debug -DSUITE_SANITIZE=ON
	cmake --build $(BUILD_SAN) -j $(JOBS)
	cd $(BUILD_SAN) && ctest --output-on-failure -j $(JOBS)

# The simulated board under the thread sanitizer: its library, the test
# that drives it from many threads at once, and iiod serving it.
test-tsan: deps
	cmake $(CMAKE_QUIET) -S . -B $(BUILD_TSAN) -DCMAKE_BUILD_TYPE=Debug -DSUITE_TSAN=ON
	cmake --build $(BUILD_TSAN) -j $(JOBS) --target sim_threads_test sim_iiod_test
	cd $(BUILD_TSAN) && ctest --output-on-failure -j $(JOBS) -R '^(Threads|Iiod)\.'

test: test-native test-sanitize test-tsan test-fuzz

# Runs seqcaster on examples/seqcaster/ against the simulated board, stops
# it once its report is out, summarises and plots the board's capture, then
# plots lagmatch's correlation of examples/correlate/.
demo: build
	tools/run-demo $(BUILD)

# GNU Radio's Pluto source block (empty URI: the first Pluto on usb) on the
# simulated Pluto: examples/gnuradio/receive_power.py receives one second
# at 1 MS/s and prints its power. Installs GNU Radio first.
demo-gnuradio: build
	@tools/install-packages $(GNURADIO_PACKAGES)
	$(BUILD)/bin/iiosim-run --board pluto --name demo-gnuradio /usr/bin/python3 examples/gnuradio/receive_power.py

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_TSAN) $(BUILD_ARMHF) $(BUILD_FUZZ) $(BUILD_PC) $(BUILD_REPRO) $(BUILD_ARCHIVE)

# libFuzzer targets of the text readers and loaders (clang, address and
# undefined-behaviour sanitizers). `make fuzz` runs each for FUZZ_SECONDS,
# JOBS at a time; `make test` runs each briefly (FUZZ_TEST_SECONDS).
FUZZ_PACKAGES     = cmake make clang libclang-rt-14-dev libiio-dev
FUZZ_SECONDS      ?= 60
FUZZ_TEST_SECONDS ?= 5

deps-fuzz:
	@tools/install-packages $(FUZZ_PACKAGES)

build-fuzz: deps-fuzz
	cmake -S tests/fuzz -B $(BUILD_FUZZ) -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(BUILD_FUZZ) -j $(JOBS)

fuzz: build-fuzz
	tests/fuzz/run-fuzzers $(BUILD_FUZZ) $(FUZZ_SECONDS) $(JOBS)

test-fuzz: build-fuzz
	tests/fuzz/run-fuzzers $(BUILD_FUZZ) $(FUZZ_TEST_SECONDS) $(JOBS)

# The board build (armhf) and its tests under qemu-arm.
# Adding the architecture makes its packages missing, so the installer then
# updates the package lists once.
deps-armhf:
	@dpkg --print-foreign-architectures | grep -qx armhf || $(SUDO) dpkg --add-architecture armhf
	@tools/install-packages $(ARMHF_PACKAGES)

# The toolchain is fixed when the tree is first configured; CMake warns
# when it is given again.
build-armhf: deps-armhf
	@[ -f $(BUILD_ARMHF)/CMakeCache.txt ] || \
	  cmake $(CMAKE_QUIET) -S . -B $(BUILD_ARMHF) -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake \
	    -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_ARMHF) -j $(JOBS)

# Every test of the native plain build, run under qemu-arm. The sanitizer
# build stays native: under the emulator its two long sampler runs take
# minutes each and its allocator trips over its own 32-bit shadow limits.
test-armhf: build-armhf
	cd $(BUILD_ARMHF) && ctest --output-on-failure -j $(JOBS)

# The Debian packages (debian/): ad9361-suite for the board, iiosim with the
# simulated board and the tools, and their -dbgsym packages, built by
# dpkg-buildpackage in a copy of the tree (cmake/make-packages) and checked
# (cmake/check-packages: lintian --pedantic, blhc, Depends against
# dpkg-shlibdeps, the binaries, the unpacked runner). Everything lands in
# BUILD_ARMHF/packages (the board's) or BUILD_PC/packages (this machine's
# architecture). package-armhf cross-builds and runs every test under
# qemu-user during the build; DEB_BUILD_OPTIONS=nocheck skips them.
BUILD_PC ?= build-pc
PACKAGE_TOOLS = dpkg-dev debhelper dh-python help2man lintian blhc file xz-utils devscripts
# The build dependencies of debian/control, for the board with the :armhf
# names of its libraries; dpkg-buildpackage checks them again.
PACKAGE_ARMHF_DEPS = $(PACKAGE_TOOLS) $(ARMHF_PACKAGES) qemu-user
PACKAGE_PC_DEPS = $(PACKAGE_TOOLS) $(NATIVE_PACKAGES)
.PHONY: deps-package-armhf deps-package-pc package-pc test-pc-install test-reproducible-armhf

deps-package-armhf:
	@dpkg --print-foreign-architectures | grep -qx armhf || $(SUDO) dpkg --add-architecture armhf
	@tools/install-packages $(PACKAGE_ARMHF_DEPS)

deps-package-pc:
	@tools/install-packages $(PACKAGE_PC_DEPS)

package-armhf: deps-package-armhf
	cmake/make-packages armhf $(BUILD_ARMHF) $(JOBS)
	cmake/check-packages armhf $(BUILD_ARMHF)/packages
	@$(MAKE) archive-armhf

package-pc: deps-package-pc
	cmake/make-packages $$(dpkg --print-architecture) $(BUILD_PC) $(JOBS)
	cmake/check-packages $$(dpkg --print-architecture) $(BUILD_PC)/packages

# The PC package on a fresh Debian 12 root (debootstrap; about two minutes,
# most of it fetching the packages from Debian's mirror).
test-pc-install: deps-package-pc
	@tools/install-packages debootstrap
	cmake/test-pc-install $(BUILD_PC)/packages

# Builds the board packages once more, in another folder and later (without
# the tests, which change nothing in them), and compares each .deb with
# package-armhf's byte for byte.
BUILD_REPRO ?= build-reproducible-armhf
test-reproducible-armhf: deps-package-armhf
	@ls $(BUILD_ARMHF)/packages/*.deb >/dev/null 2>&1 || { echo "test-reproducible-armhf: run make package-armhf first" >&2; exit 1; }
	@mkdir -p $(BUILD_REPRO)
	DEB_BUILD_OPTIONS=nocheck cmake/make-packages armhf $(BUILD_REPRO) $(JOBS) >$(BUILD_REPRO)/make-packages.log 2>&1 || \
	  { tail -n 50 $(BUILD_REPRO)/make-packages.log; exit 1; }
	cmake/compare-packages $(BUILD_ARMHF)/packages $(BUILD_REPRO)/packages

# The self-contained board archive for armhf boards without Debian 12: built
# against a Debian 11 armhf root (made once by debootstrap, then kept under
# /var/cache/ad9361-suite-roots), FFTW and the C++ runtime linked in, its
# tests run under qemu-arm, then checked (it needs glibc <= 2.31 and
# libiio.so.0 only). Writes $(BUILD_ARCHIVE)/packages/ad9361-suite-VERSION-armhf.tar.gz.
BUILD_ARCHIVE ?= build-armhf-bullseye
ARCHIVE_PACKAGES = cmake make file g++-arm-linux-gnueabihf qemu-user qemu-user-static debootstrap \
                   python3-numpy python3-scipy python3-matplotlib man-db groff-base

.PHONY: archive-armhf
archive-armhf:
	@tools/install-packages $(ARCHIVE_PACKAGES)
	cmake/make-armhf-archive.sh $(BUILD_ARCHIVE) $(JOBS)

# The board package and the archive as a board's user gets them, on armhf
# Debian 12 and 11 roots (made once with debootstrap, then kept under
# /var/cache/ad9361-suite-roots) run through qemu-user: installed, every
# program run, the manual pages read, the package purged
# (tests/install/test-board-install says what it checks).
BOARD_DEB ?= $(BUILD_ARMHF)/packages/ad9361-suite_*_armhf.deb
BOARD_ARCHIVE ?= $(BUILD_ARCHIVE)/packages/ad9361-suite-*-armhf.tar.gz

.PHONY: test-board-install
# It takes the packages of the last `make package-armhf` (CI's, just made),
# and builds them only when there are none.
test-board-install:
	@tools/install-packages $(ARCHIVE_PACKAGES)
	@ls $(BOARD_DEB) >/dev/null 2>&1 || $(MAKE) package-armhf
	@ls $(BOARD_ARCHIVE) >/dev/null 2>&1 || $(MAKE) archive-armhf
	tests/install/test-board-install $(BOARD_DEB) $(BOARD_ARCHIVE)

# Speed and memory against the numpy/scipy peers: a release build, the
# inputs generated once, one table (bench/README.md says how to read it).
# The peers run without OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE.
BUILD_BENCH ?= build-bench
BENCH_PACKAGES = $(NATIVE_PACKAGES) libbenchmark-dev

.PHONY: bench
bench:
	@tools/install-packages $(BENCH_PACKAGES)
	cmake -S . -B $(BUILD_BENCH) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_BENCH) -j $(JOBS) --target lagmatch freqmatch seqcaster iiosim \
	  step_bench run_measured micro_bench job_phases lag_phases shared_attr_bench
	env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE /usr/bin/python3 bench/run-bench $(BUILD_BENCH)
