# Quick start:
#   make run    build palmdoc, convert the sample text and decode it back
#   make test   build palmdoc and run the whole test suite
# Installing (builds only what it installs):
#   make install [PREFIX=DIR] [DESTDIR=DIR]   palmdoc, its man page, libpalmdoc
#                                            (palmdoc.h, libpalmdoc.so.1, libpalmdoc.a, palmdoc.pc)
#                                            and the Python module
#   make uninstall                           remove what make install put in place
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# Empty: the prefix the build folder was configured with (/usr/local unless
# CMAKE_FLAGS set CMAKE_INSTALL_PREFIX).
PREFIX ?=
DESTDIR ?=

.PHONY: all deps configure build run test install uninstall clean

all: build

# Installs the Debian packages the build needs, when any is missing.
deps:
	@tools/install-deps.sh

# Configures the build folder when it is new, and again whenever CMAKE_FLAGS
# is given, so that flags given to an existing build folder take effect.
configure: deps
	@if [ ! -f $(BUILD)/CMakeCache.txt ] || [ -n "$(strip $(CMAKE_FLAGS))" ]; then \
	  echo "cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)"; \
	  cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS); \
	fi

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: configure
	cmake --build $(BUILD) --target palmdoc -j $(JOBS)
	$(BUILD)/palmdoc -v "palmdoc sample" samples/sample.txt $(BUILD)/sample.pdb
	$(BUILD)/palmdoc -d -v $(BUILD)/sample.pdb $(BUILD)/sample.txt
	cmp samples/sample.txt $(BUILD)/sample.txt
	@echo "Round trip exact: $(BUILD)/sample.pdb ($$(wc -c < $(BUILD)/sample.pdb) bytes) decodes back to samples/sample.txt ($$(wc -c < samples/sample.txt) bytes)."

# Runs every test, then lists the skipped ones with their reasons; the exit
# status is ctest's.
test: build
	@status=0; (cd $(BUILD) && ctest --output-on-failure -j $(JOBS)) || status=$$?; \
	echo; tools/list-skipped.sh $(BUILD); exit $$status

# Builds only what it installs (the program, the library, and the Python
# module where the build folder makes it); the files installed are added to
# $(BUILD)/installed-files.txt, which make uninstall reads.
install: configure
	cmake --build $(BUILD) --target palmdoc_installable -j $(JOBS)
	$(if $(DESTDIR),DESTDIR="$(DESTDIR)" )cmake --install $(BUILD)$(if $(strip $(PREFIX)), --prefix "$(PREFIX)")
	@{ cat $(BUILD)/installed-files.txt 2>/dev/null; sed 's|^/|$(DESTDIR)/|' $(BUILD)/install_manifest.txt; echo; } | \
	  sort -u | grep -v '^$$' > $(BUILD)/installed-files.new; mv $(BUILD)/installed-files.new $(BUILD)/installed-files.txt

# Removes every file that make install put in place from this build folder,
# and the Python module's package folder (palmdoc/, which make install made)
# once it is empty, so that no empty palmdoc folder stays to be imported.
uninstall:
	@if [ ! -s $(BUILD)/installed-files.txt ]; then \
	  echo "uninstall: nothing recorded in $(BUILD)/installed-files.txt; remove PREFIX/bin/palmdoc, PREFIX/share/man/man1/palmdoc.1 and the library files by hand"; \
	  exit 1; \
	fi
	@status=0; while IFS= read -r f; do \
	  if [ -e "$$f" ] || [ -L "$$f" ]; then echo "removing $$f"; rm -f -- "$$f" || status=1; fi; \
	done < $(BUILD)/installed-files.txt; \
	for d in $$(sed -n 's|^\(.*/palmdoc\)/[^/]*$$|\1|p' $(BUILD)/installed-files.txt | sort -u); do \
	  [ -d "$$d" ] && rmdir -- "$$d" 2>/dev/null && echo "removing $$d/"; \
	done; \
	[ $$status -eq 0 ] && rm -f $(BUILD)/installed-files.txt; exit $$status

clean:
	rm -rf $(BUILD)

# Debian packages (debian/): palmdoc, libpalmdoc1, libpalmdoc-dev and
# python3-palmdoc, built by dpkg-buildpackage from a clean copy of the tree
# (the checkout stays clean) into $(DEB_DIR); then
# `apt-get install ./$(DEB_DIR)/*.deb` installs them together.
# DEB_BUILD_OPTIONS=nocheck leaves the test suite out.
DEB_DIR ?= build/deb
.PHONY: deb
deb:
	tools/build-deb.sh $(DEB_DIR)
