# The two commands of the README: `make run` and `make test`.
BUILD_DIR ?= build
empty :=
space := $(empty) $(empty)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# `make test` builds with warnings as errors (QV_WERROR), so CI fails on a
# warning in our own code; the setting stays in the build tree's CMake cache.
WERROR_FLAGS =

.PHONY: all deps deps-run configure build run test test-asan test-asan-readers test-installed install package format clean

all: build

# `make run` needs the run list of scripts/install-deps.sh, `make test` and
# the rest both lists.
deps:
	@bash scripts/install-deps.sh test

deps-run:
	@bash scripts/install-deps.sh run

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) $(WERROR_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Builds the show (tools, data pack, show) and runs it. A build tree made here
# leaves the tests out (they need the test list); an existing one keeps its
# setting.
RUN_TESTS_FLAG = $(if $(wildcard $(BUILD_DIR)/CMakeCache.txt),,-DQV_BUILD_TESTS=OFF)
run: deps-run
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) $(RUN_TESTS_FLAG) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target driftmarrow datapack
	./$(BUILD_DIR)/driftmarrow $(ARGS)

# Builds everything and runs every test; GL tests start their own Xvfb.
# The whole suite also runs first under the sanitizers (build-asan). Both
# builds treat warnings as errors.
test: WERROR_FLAGS = -DQV_WERROR=ON -DQV_BUILD_TESTS=ON
test: build
ifneq ($(BUILD_DIR),build-asan)
	$(MAKE) test-asan
endif
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
ifneq ($(BUILD_DIR),build-asan)
	$(MAKE) test-installed
endif

# The installed tree with the build tree moved away: the show from another
# working directory, the example built against the installed framework.
test-installed: build
	bash tests/install/installed-run.sh $(BUILD_DIR)

# Installs the show and the framework: PREFIX (default /usr/local), and
# DESTDIR as usual.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The Debian packages and the .tar.xz, into $(BUILD_DIR); builds only what
# they hold (the target "packed"), not the tests.
package: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target packed
	cd $(BUILD_DIR) && cpack

# Only the readers of outside input (packs, images, XML, config and phrase
# files, animations, sync data, Ogg streams, widget sets) under the
# sanitizers: a quicker check while working on them.
ASAN_READERS = BaseTests TLTests MusicTests FuzzTests qvpackTests
test-asan-readers: deps
	@cmake -S . -B build-asan -G Ninja -DQV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build build-asan -j $(JOBS) --target $(ASAN_READERS)
	cd build-asan && ctest --output-on-failure -j $(JOBS) -R '^($(subst $(space),|,$(ASAN_READERS)))\.'

# The whole test suite under AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer (a Debug build in build-asan).
test-asan:
	$(MAKE) test BUILD_DIR=build-asan CMAKE_FLAGS="-DQV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"

# Applies the house style (.clang-format) to our sources; `make test` checks
# it (the style.Format test).
format:
	@bash scripts/format.sh

clean:
	rm -rf $(BUILD_DIR) build-asan
