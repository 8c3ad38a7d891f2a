# make demo: installs what is missing, builds, and runs the plug-in under Wine
#            on a simulated tuner (the trial host's built-in scenario).
# make test: installs what is missing, builds, runs every test.
# make fuzz: fuzzes the byte-level logic for FUZZ_SECONDS a target.
# make dist: installs what is missing, builds, packs dist/BDA_Kelvora-<version>-win64.zip.
BUILD        ?= build
JOBS         ?= $(shell nproc)
FUZZ_SECONDS ?= 60
PACKAGES     := cmake ninja-build g++ g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 googletest tzdata zip unzip
FUZZ_PACKAGES := cmake ninja-build clang libclang-rt-14-dev

.PHONY: all deps install-missing configure build test demo fuzz dist clean

all: build

deps:
	@$(MAKE) --no-print-directory install-missing NEEDED="$(PACKAGES)"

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

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The byte-level logic natively with sanitizers first, then the plug-in under Wine.
test: build
	cmake --build $(BUILD)/native -j $(JOBS)
	cd $(BUILD)/native && ctest -j $(JOBS) --output-on-failure --timeout 300
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 300

# The trial host's built-in scenario on a simulated Z889; its INI file and
# the plug-in's log go to $(BUILD)/bin/trialhost-work.
demo: build
	cd $(BUILD)/bin && ../wine-run.sh trialhost.exe

# make bench: builds, then measures speed and memory against floors of the same run.
.PHONY: bench
bench: build
	cd $(BUILD)/bin && ../wine-run.sh kelvora_bench.exe

fuzz:
	@$(MAKE) --no-print-directory install-missing NEEDED="$(FUZZ_PACKAGES)"
	@[ -f $(BUILD)/fuzz/build.ninja ] || cmake -S tests/fuzz -B $(BUILD)/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	cd $(BUILD)/fuzz && for target in device_path_fuzz text_cut_fuzz remote_keys_fuzz mmi_record_fuzz; do \
	  ./$$target -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 || exit 1; \
	done

dist: build
	tools/dist/make-dist.sh $(BUILD) dist

clean:
	rm -rf $(BUILD)
