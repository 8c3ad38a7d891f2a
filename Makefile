# make demo: installs what the demo needs if missing (the mingw-w64 toolchain,
#            Wine, CMake, Ninja), builds the plug-in and the trial host alone,
#            and runs the plug-in under Wine on a simulated tuner (the trial
#            host's built-in scenario).
# make test: installs what is missing, builds with GCC and with clang, runs
#            every test of both builds, the analysers and short fuzz runs.
# make fuzz: fuzzes the byte-level logic for FUZZ_SECONDS a target.
# make analyse: the static analysers alone (tools/analyse.sh).
# make dist: installs what is missing, builds with clang, packs dist/BDA_Kelvora-<version>-win64.zip.
# make coverage: installs what is missing, builds the GCC plug-in and tests and
#            the native ones with gcov's counters in build/coverage, runs
#            them, and reports what ran of src/ and tools/ (tools/coverage.sh).
BUILD        ?= build
CLANG_BUILD  := $(BUILD)/clang
FUZZ_BUILD   := $(BUILD)/fuzz
JOBS         ?= $(shell nproc)
# Wine tests spend much of their time waiting (on Wine's start, on threads,
# on timeouts they check), so twice as many run at once as there are jobs.
WINE_JOBS    ?= $(shell echo $$(( $(JOBS) * 2 )))
FUZZ_SECONDS ?= 60
PACKAGES     := cmake ninja-build g++ g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 googletest tzdata zip unzip tmux
# What make demo needs, and nothing more.
DEMO_PACKAGES := cmake ninja-build g++-mingw-w64-x86-64-posix wine64 tzdata
FUZZ_PACKAGES := cmake ninja-build clang libclang-rt-14-dev
# The second compiler (also for the host call sites, and the one whose
# binaries ship), LLVM's tools that read its PDB, the analysers.
CHECK_PACKAGES := clang-14 lld-14 llvm-14 clang-tidy-14 cppcheck
TEST_FUZZ_SECONDS ?= 20

.PHONY: all deps install-missing configure configure-demo configure-clang configure-fuzz build build-clang test analyse demo fuzz dist coverage clean

all: build

deps:
	@$(MAKE) --no-print-directory install-missing NEEDED="$(PACKAGES) $(FUZZ_PACKAGES) $(CHECK_PACKAGES)"

install-missing:
	@missing=""; \
	for p in $(NEEDED); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	  else \
	    echo "Missing packages. Install them with:"; \
	    echo "  sudo apt-get install$$missing"; \
	    exit 1; \
	  fi; \
	fi

# A tree that make demo configured without the tests gets them now.
configure: deps
	@if [ ! -f $(BUILD)/build.ninja ] || grep -q '^KELVORA_TESTS:BOOL=OFF' $(BUILD)/CMakeCache.txt; then \
	  cmake -S . -B $(BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVORA_TESTS=ON; \
	fi
	@[ -f $(BUILD)/native/build.ninja ] || cmake -S tests/native -B $(BUILD)/native -G Ninja \
	  -DCMAKE_BUILD_TYPE=Debug

# The same plug-in and tests built with clang and lld, in a tree of its own
# with its own Wine prefix; its compile database feeds clang-tidy.
configure-clang: deps
	@[ -f $(CLANG_BUILD)/build.ninja ] || cmake -S . -B $(CLANG_BUILD) -G Ninja \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/clang-mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

configure-fuzz: deps
	@[ -f $(FUZZ_BUILD)/build.ninja ] || cmake -S tests/fuzz -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++-14

build: configure
	cmake --build $(BUILD) -j $(JOBS)

build-clang: configure-clang
	cmake --build $(CLANG_BUILD) -j $(JOBS)

# The byte-level logic natively with sanitizers first, then the plug-in under
# Wine as GCC built it and as clang built it, the analysers, and every fuzz
# target for TEST_FUZZ_SECONDS.
test: build build-clang configure-fuzz
	cmake --build $(BUILD)/native -j $(JOBS)
	cd $(BUILD)/native && ctest -j $(JOBS) --output-on-failure --timeout 300
	cd $(BUILD) && ctest -j $(WINE_JOBS) --output-on-failure --timeout 300
	cd $(CLANG_BUILD) && ctest -j $(WINE_JOBS) --output-on-failure --timeout 300
	JOBS=$(JOBS) tools/analyse.sh $(CLANG_BUILD)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	cd $(FUZZ_BUILD) && FUZZ_SECONDS=$(TEST_FUZZ_SECONDS) ctest -j $(JOBS) --output-on-failure --timeout 300

# The compile database is brought up to date first: merged sources join it.
analyse: configure-clang
	cmake -S . -B $(CLANG_BUILD) > /dev/null
	JOBS=$(JOBS) tools/analyse.sh $(CLANG_BUILD)

# The trial host's built-in scenario on a simulated Z889; its INI file and
# the plug-in's log go to $(BUILD)/bin/trialhost-work. A tree made for the
# tests serves as it is; a new one is configured without them.
configure-demo:
	@$(MAKE) --no-print-directory install-missing NEEDED="$(DEMO_PACKAGES)"
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVORA_TESTS=OFF \
	  > /dev/null

demo: configure-demo
	cmake --build $(BUILD) -j $(JOBS) --target trialhost
	cd $(BUILD)/bin && ../wine-run.sh trialhost.exe
	@echo ""
	@echo "What to try next, in $(BUILD)/bin:"
	@echo "  ../wine-run.sh trialhost.exe --help            the options, every action, the simulated module"
	@echo "  ../wine-run.sh trialhost.exe --scenario $(CURDIR)/tools/trialhost/scenarios/mmi.scn"
	@echo "                                                 a kept scenario, a check (all in tools/trialhost/scenarios)"
	@echo "  ../wine-run.sh trialhost.exe --interactive     the actions typed at a prompt (--record FILE keeps them as a check)"
	@echo "  cmake --build .. --target logread && ../wine-run.sh logread.exe trialhost-work/Logs/BDA_Kelvora.log"
	@echo "                                                 the log this run wrote, read as support reads it"

# make bench: builds, then measures speed and memory against floors of the same run.
.PHONY: bench
bench: build configure-logread
	cd $(BUILD)/bin && ../wine-run.sh kelvora_bench.exe
	cmake --build $(LOGREAD_BUILD) -j $(JOBS)
	cd $(LOGREAD_BUILD) && ./logread_bench .

# logread natively and optimised, for its row of make bench.
LOGREAD_BUILD := $(BUILD)/logread
.PHONY: configure-logread
configure-logread: deps
	@[ -f $(LOGREAD_BUILD)/build.ninja ] || cmake -S tools/logread -B $(LOGREAD_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

# The long runs: every target of tests/fuzz, one after the other.
fuzz: configure-fuzz
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	cd $(FUZZ_BUILD) && FUZZ_SECONDS=$(FUZZ_SECONDS) ctest -j 1 --output-on-failure --timeout $$(($(FUZZ_SECONDS) + 300))

# The shipped binaries are the clang build's: it writes the PDB and gives the
# same bytes for the same commit (cmake/shipped.cmake).
dist: build-clang
	tools/dist/make-dist.sh $(CLANG_BUILD) dist

# Lines and branches that the tests run, in trees of their own (GCC under
# Wine, and native) built without optimisation, so that the branches counted
# are the sources'. Not part of make test: it measures, and nothing of it is
# a goal. Its own packages: the tests' (clang for the host call sites) and
# gcovr.
COVERAGE_BUILD    := $(BUILD)/coverage
COVERAGE_PACKAGES := $(PACKAGES) clang-14 gcovr
coverage:
	@$(MAKE) --no-print-directory install-missing NEEDED="$(COVERAGE_PACKAGES)"
	@[ -f $(COVERAGE_BUILD)/wine/build.ninja ] || cmake -S . -B $(COVERAGE_BUILD)/wine -G Ninja \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Debug -DKELVORA_COVERAGE=ON
	@[ -f $(COVERAGE_BUILD)/native/build.ninja ] || cmake -S tests/native -B $(COVERAGE_BUILD)/native -G Ninja \
	  -DCMAKE_BUILD_TYPE=Debug -DKELVORA_COVERAGE=ON
	@# Counts of objects built anew would not match them (the build runs the
	@# test programs to list their tests).
	find $(COVERAGE_BUILD) -name '*.gcda' -delete
	cmake --build $(COVERAGE_BUILD)/wine -j $(JOBS)
	cmake --build $(COVERAGE_BUILD)/native -j $(JOBS)
	JOBS=$(JOBS) WINE_JOBS=$(WINE_JOBS) tools/coverage.sh $(COVERAGE_BUILD)

clean:
	rm -rf $(BUILD)
