# orn: make build | make test | make demo | make bench | make fuzz
#      make fleet | make soak
#
#   ARCH=arm64      build for (and test on) the AArch64 target
#   LIBC=musl       build against (and test on) musl, the device's C library:
#                   build-musl/ (x86_64), build-musl-arm64/ (AArch64, static)
#   KDIR=<dir>      kernel tree the module builds against
#   SUITE=<name>    with make test: only unit, integration, unit-asan,
#                   integration-asan, vm-harness, vm, fleet, soak or bench
#                   (LIBC=musl: unit, unit-arm64 or integration)
#   FORM=short      with make test: CI's short form of integration-asan
#                   (scripts/run-tests says what it leaves out)
#   FLEET=<n>       with make fleet: n access points with their controller (16)
#   SOAK_DAYS=<d>   with make soak: device days of the access point (7);
#   SOAK_VM_MINUTES=<m>  minutes of the tunnel module's VM run (20)

ARCH ?= x86_64
LIBC ?= glibc
JOBS ?= $(shell nproc)
SRC := $(CURDIR)

ifeq ($(LIBC),musl)
MUSL_ARCH := $(if $(filter arm64,$(ARCH)),aarch64,x86_64)
BUILD ?= build-$(if $(filter arm64,$(ARCH)),musl-arm64,musl)
CMAKE_ARCH_FLAGS := -DCMAKE_TOOLCHAIN_FILE=$(SRC)/cmake/$(MUSL_ARCH)-linux-musl.cmake
else ifeq ($(ARCH),arm64)
BUILD ?= build-arm64
CMAKE_ARCH_FLAGS := -DCMAKE_TOOLCHAIN_FILE=$(SRC)/cmake/aarch64-linux-gnu.cmake
KARCH := arm64
else
BUILD ?= build
CMAKE_ARCH_FLAGS :=
KARCH := amd64
endif
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz

.PHONY: all build build-asan kmod setup test test-debugkernel demo bench fuzz install clean \
	fleet soak

all: build

setup:
	@ARCH=$(ARCH) LIBC=$(LIBC) scripts/setup

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARCH_FLAGS) >/dev/null

build: setup $(BUILD)/build.ninja
	@ninja -C $(BUILD) -j $(JOBS) >$(BUILD)/ninja.log 2>&1 || { grep -v '^\[' $(BUILD)/ninja.log; exit 1; }
ifneq ($(LIBC),musl)
	@$(if $(NO_KMOD),,$(MAKE) --no-print-directory kmod)
endif

kmod:
	@ARCH=$(ARCH) KDIR=$(KDIR) scripts/build-kmod $(BUILD)/kmod

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DORN_SANITIZE=ON >/dev/null

build-asan: setup $(ASAN_BUILD)/build.ninja
	@ninja -C $(ASAN_BUILD) -j $(JOBS) >$(ASAN_BUILD)/ninja.log 2>&1 || { grep -v '^\[' $(ASAN_BUILD)/ninja.log; exit 1; }

# LIBC=musl on x86_64 also runs the AArch64 musl unit tests (unit-arm64).
MUSL_ARM64_BUILD ?= build-musl-arm64
# SUITE= names the suites to run (all when empty); only what they run is
# built: the sanitizer build for the -asan suites, the module for the VM
# suites, the soak (its VM run) and the integration suite (its install and
# module cases).
TEST_SUITES := $(or $(SUITE),all)
test_needs = $(or $(filter all,$(TEST_SUITES)),$(filter $(1),$(TEST_SUITES)))
test: NO_KMOD = $(if $(call test_needs,vm vm-harness integration soak),,1)
ifeq ($(LIBC)$(ARCH),glibcx86_64)
TEST_ASAN := $(if $(call test_needs,unit-asan integration-asan),build-asan)
endif
test: build $(TEST_ASAN)
ifeq ($(LIBC),musl)
ifneq ($(ARCH),arm64)
	@$(if $(call test_needs,unit-arm64),$(MAKE) --no-print-directory \
		build LIBC=musl ARCH=arm64 BUILD=$(MUSL_ARM64_BUILD))
endif
endif
	@ARCH=$(ARCH) LIBC=$(LIBC) BUILD=$(BUILD) ASAN_BUILD=$(ASAN_BUILD) ORN_FORM=$(FORM) \
		MUSL_ARM64_BUILD=$(MUSL_ARM64_BUILD) /usr/bin/python3 scripts/run-tests $(SUITE)

# make demo [DURATION=s] [V=1] [VM=1]
ifneq ($(DURATION),)
DEMO_ARGS += --duration $(DURATION)
endif
ifeq ($(V),1)
DEMO_ARGS += --verbose
endif
ifeq ($(VM),1)
DEMO_ARGS += --vm
endif
demo: build
	@scripts/demo --build $(CURDIR)/$(BUILD) $(DEMO_ARGS)

bench: build
	@/usr/bin/python3 scripts/run-bench

$(FUZZ_BUILD)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DORN_FUZZ=ON -DORN_TESTS=OFF \
		-DORN_SANITIZE=ON >/dev/null

fuzz: setup $(FUZZ_BUILD)/build.ninja
	@ninja -C $(FUZZ_BUILD) -j $(JOBS) >/dev/null
	@/usr/bin/python3 scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

# A fleet on one machine: a virtual controller and its access points, the
# same against sacsim, then a hundred against sacsim (sim/fleet/orn-fleet).
fleet: build
	@/usr/bin/python3 sim/fleet/orn-fleet --build $(abspath $(BUILD)) $(if $(FLEET),--aps $(FLEET))

# An access point through a week of device time, and the tunnel module
# through a storm of faults in the VM (sim/fleet/orn-soak).
soak: build
	@/usr/bin/python3 sim/fleet/orn-soak --build $(abspath $(BUILD)) \
		$(if $(SOAK_DAYS),--days $(SOAK_DAYS)) $(if $(SOAK_VM_MINUTES),--vm-minutes $(SOAK_VM_MINUTES))

# The module's VM suite under a kernel with KASAN, lockdep, atomic-sleep
# checks and kmemleak (built once into /var/cache/orn/debugkernel).
test-debugkernel: build
	@ORN_BUILD=$(abspath $(BUILD)) scripts/test-debugkernel

# make install [DESTDIR=root] [PREFIX=/usr] [KVER=version]: CMake's install
# rules (cmake/install.cmake), as the feed package runs them.
PREFIX ?= /usr
install: build
	@DESTDIR="$(DESTDIR)" KVER="$(KVER)" cmake --install "$(BUILD)" --prefix "$(PREFIX)"

clean:
	rm -rf build build-asan build-arm64 build-fuzz build-musl build-musl-arm64
