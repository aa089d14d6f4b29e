# Tessary: `make run` builds and starts the app, `make test` runs every test layer.
BUILD_DIR ?= build
JOBS ?= 2
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DTESSARY_WERROR=ON
endif

.PHONY: all setup deps ui-deps configure build run test lint package bench fuzz clean

all: build

setup: deps ui-deps

deps:
	@bash scripts/install-deps.sh

# npm ci only when the lockfile changed since the last install.
ui-deps: ui/node_modules/.tessary-installed

ui/node_modules/.tessary-installed: ui/package-lock.json ui/package.json
	cd ui && npm ci --no-audit --no-fund
	@touch $@

configure: setup
	@if [ ! -f $(BUILD_DIR)/CMakeCache.txt ]; then cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS); fi

build: configure
	cmake --build $(BUILD_DIR) -j$(JOBS)

run: build
	./$(BUILD_DIR)/tessary

test: build
	cd $(BUILD_DIR) && ctest -j2 --output-on-failure --timeout 1200

# clang-tidy's short list (.clang-tidy) over the native sources; the layering, the layout and
# ESLint run in `make test`.
lint: build
	run-clang-tidy -p $(BUILD_DIR) -j$(JOBS) -quiet -extra-arg=-std=gnu++2b \
	  '$(CURDIR)/(app|library|loopback|figma|platform|foundation|tools)/.*\.cc$$'

# The Debian package, in $(BUILD_DIR)/package.
package: build
	cd $(BUILD_DIR) && cpack -B package

bench: build
	bash bench/run.sh

# Every fuzz target for FUZZ_SECONDS each (15 minutes unless set), in FUZZ_FORKS processes (2).
fuzz: build
	FUZZ_SECONDS=$${FUZZ_SECONDS:-900} FUZZ_FORKS=$${FUZZ_FORKS:-2} tests/fuzz/run.sh $(BUILD_DIR)/fuzz

clean:
	rm -rf $(BUILD_DIR)
