# make demo: installs what is missing, builds, and runs the plug-in under Wine
#            on a simulated tuner (the trial host's built-in scenario).
# make test: installs what is missing, builds with GCC and with clang, runs
#            every test of both builds, the analysers and short fuzz runs.
# make fuzz: fuzzes the byte-level logic for FUZZ_SECONDS a target.
# make analyse: the static analysers alone (tools/analyse.sh).
# make dist: installs what is missing, builds, packs dist/BDA_Kelvora-<version>-win64.zip.
BUILD        ?= build
CLANG_BUILD  := $(BUILD)/clang
FUZZ_BUILD   := $(BUILD)/fuzz
JOBS         ?= $(shell nproc)
FUZZ_SECONDS ?= 60
PACKAGES     := cmake ninja-build g++ g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 googletest tzdata zip unzip
FUZZ_PACKAGES := cmake ninja-build clang libclang-rt-14-dev
# The second compiler (also for the host call sites), the analysers.
CHECK_PACKAGES := clang-14 lld-14 clang-tidy-14 cppcheck
TEST_FUZZ_SECONDS ?= 20

.PHONY: all deps install-missing configure configure-clang configure-fuzz build build-clang test analyse demo fuzz dist clean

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

configure: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo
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
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 300
	cd $(CLANG_BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 300
	JOBS=$(JOBS) tools/analyse.sh $(CLANG_BUILD)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	cd $(FUZZ_BUILD) && FUZZ_SECONDS=$(TEST_FUZZ_SECONDS) ctest -j $(JOBS) --output-on-failure --timeout 300

# The compile database is brought up to date first: merged sources join it.
analyse: configure-clang
	cmake -S . -B $(CLANG_BUILD) > /dev/null
	JOBS=$(JOBS) tools/analyse.sh $(CLANG_BUILD)

# The trial host's built-in scenario on a simulated Z889; its INI file and
# the plug-in's log go to $(BUILD)/bin/trialhost-work.
demo: build
	cd $(BUILD)/bin && ../wine-run.sh trialhost.exe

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

dist: build
	tools/dist/make-dist.sh $(BUILD) dist

clean:
	rm -rf $(BUILD)
