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
# ---------------------------------------------------------------------------
# The web page (web/): the library compiled to WebAssembly with Debian's
# Emscripten, and the page that calls it.
#   make web       build $(BUILD)/web/ (index.html, its script and style,
#                  palmdoc.wasm, the font, the ZIP library)
#   make web-run   build it and serve it on http://127.0.0.1:8000/
#   make web-test  build it and the program, and test the page in headless
#                  Chromium (see tests/web/)
# zlib, libdeflate, uchardet and RE2 are built from Debian's source packages by
# tools/build-web-deps.sh. Debian's emcc needs its node modules on
# NODE_PATH, or it fails at -O2.
WEB_OUT := $(BUILD)/web
WEB_OBJ := $(BUILD)/web-obj
WEB_DEPS := $(BUILD)/web-deps
WEB_ENV := NODE_PATH=/usr/share/nodejs
WEB_VERSION := $(shell awk '$$2 == "VERSION" && /^project/ { print $$3 }' CMakeLists.txt)
WEB_LIBRARY_SOURCES := $(wildcard $(foreach d,common codec crypt io format charset convert api,src/$(d)/*.cpp))
WEB_LIBRARY_OBJECTS := $(patsubst src/%.cpp,$(WEB_OBJ)/%.o,$(WEB_LIBRARY_SOURCES))
# -msimd128 -msse2: the Doc compressor's SSE2 compares become WebAssembly
# SIMD through Emscripten's SSE headers (the books stay the same bytes; the
# browser tests compare them), about a tenth off its time; every browser the
# page runs in has WebAssembly SIMD (Chromium since 91, Firefox 89, Safari 16.4).
WEB_CFLAGS := -O3 -msimd128 -msse2
WEB_CXXFLAGS := -std=c++20 $(WEB_CFLAGS) -Wall -Wextra -Isrc -Iinclude -I$(WEB_DEPS)/include -DPALMDOC_VERSION=\"$(WEB_VERSION)\"
WEB_EXPORTS := _malloc,_free,_web_encode,_web_decode,_web_info,_web_title,_web_status,_web_data,_web_size,_web_notes,_web_detail,_web_free,_web_strerror,_web_version
WEB_LDFLAGS := $(WEB_CFLAGS) -sMODULARIZE=1 -sEXPORT_NAME=createPalmdoc -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=134217728 \
  -sENVIRONMENT=web,node -sFILESYSTEM=1 -sEXPORTED_FUNCTIONS=$(WEB_EXPORTS) \
  -sEXPORTED_RUNTIME_METHODS=UTF8ToString,stringToUTF8,lengthBytesUTF8
WEB_PAGE_FILES := index.html app.js preview.js style.css

.PHONY: web web-run web-test web-deps

# libre2.a is the last archive the script makes, so it stands for all four.
WEB_DEPS_STAMP := $(WEB_DEPS)/lib/libre2.a

web-deps: $(WEB_DEPS_STAMP)

$(WEB_DEPS_STAMP):
	@tools/install-deps.sh emscripten dpkg-dev xfonts-base unicode-data python3-six
	$(WEB_ENV) tools/build-web-deps.sh $(WEB_DEPS)

# The objects hang on this Makefile too, so that a change of flags rebuilds them.
$(WEB_OBJ)/%.o: src/%.cpp Makefile | $(WEB_DEPS_STAMP)
	@mkdir -p $(dir $@)
	$(WEB_ENV) em++ $(WEB_CXXFLAGS) -MMD -MP -c $< -o $@

$(WEB_OBJ)/palmdoc_web.o: web/palmdoc_web.c include/palmdoc.h Makefile
	@mkdir -p $(dir $@)
	$(WEB_ENV) emcc -std=c11 $(WEB_CFLAGS) -Wall -Wextra -Iinclude -c $< -o $@

-include $(WEB_LIBRARY_OBJECTS:.o=.d)

$(WEB_OUT)/palmdoc.js: $(WEB_LIBRARY_OBJECTS) $(WEB_OBJ)/palmdoc_web.o web/fstat_open_file.js web/memfs_growth.js
	@mkdir -p $(WEB_OUT)
	$(WEB_ENV) em++ $(WEB_LDFLAGS) --js-library web/fstat_open_file.js --post-js web/memfs_growth.js $(WEB_LIBRARY_OBJECTS) $(WEB_OBJ)/palmdoc_web.o \
	  $(WEB_DEPS)/lib/libuchardet.a $(WEB_DEPS)/lib/libdeflate.a \
	  $(WEB_DEPS)/lib/libz.a $(WEB_DEPS)/lib/libre2.a -o $@

web/node_modules/fflate/package.json: web/package.json web/package-lock.json
	cd web && npm ci --no-audit --no-fund
	@touch $@

web: $(WEB_OUT)/palmdoc.js web/node_modules/fflate/package.json
	cp $(addprefix web/,$(WEB_PAGE_FILES)) $(WEB_OUT)/
	cp web/node_modules/fflate/umd/index.js $(WEB_OUT)/fflate.js
	python3 tools/web-font.py $(WEB_OUT)/font.json
	python3 tools/web-embed.py $(WEB_OUT)
	@echo "web: $(WEB_OUT)/index.html"

web-run: web
	@echo "web: serving $(WEB_OUT) on http://127.0.0.1:8000/ (Ctrl-C stops)"
	cd $(WEB_OUT) && python3 -m http.server 8000 --bind 127.0.0.1

web-test: web configure
	cmake --build $(BUILD) --target palmdoc -j $(JOBS)
	@tools/install-deps.sh chromium
	cd web && node --test ../tests/web/
