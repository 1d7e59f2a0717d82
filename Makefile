# Quick start:
#   make run    build palmdoc, convert the sample text and decode it back
#   make test   build palmdoc and run the whole test suite
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps build run test install clean

all: build

# Installs the Debian packages the build needs, when any is missing.
deps:
	@tools/install-deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --target palmdoc -j $(JOBS)
	$(BUILD)/palmdoc -v "palmdoc sample" samples/sample.txt $(BUILD)/sample.pdb
	$(BUILD)/palmdoc -d -v $(BUILD)/sample.pdb $(BUILD)/sample.txt
	cmp samples/sample.txt $(BUILD)/sample.txt
	@echo "Round trip exact: $(BUILD)/sample.pdb ($$(wc -c < $(BUILD)/sample.pdb) bytes) decodes back to samples/sample.txt ($$(wc -c < samples/sample.txt) bytes)."

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD)
