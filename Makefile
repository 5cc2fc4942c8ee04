# Two commands for a fresh Debian machine: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
WERROR := $(if $(CI),ON,OFF)
# A whole number that scales every test deadline on a slow or busy machine.
SLOW ?= 1

.PHONY: run test build setup bench clean

setup:
	./scripts/setup

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTO_WERROR=$(WERROR) -DVELTO_TEST_SLOW=$(SLOW)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/src/app/velto

test: build
	VELTO_TEST_SLOW=$(SLOW) ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout $$((600 * $(SLOW)))

bench: build
	./scripts/bench $(BUILD)

clean:
	rm -rf $(BUILD)
