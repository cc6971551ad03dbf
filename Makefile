# Set-up and everyday commands. `make run` builds and starts ZIMBELA in the
# current directory; `make unit` builds and runs the unit tests alone (in
# seconds); `make test` builds and runs every test. All install any missing
# Debian package first.

BUILD ?= build
# One clang tree, instrumented with AddressSanitizer, UndefinedBehaviorSanitizer
# and libFuzzer's coverage, serves both the sanitized unit tests and the fuzzers.
SAN_BUILD ?= build-san
VERSION := $(shell grep -m1 -o 'zimbela VERSION [0-9][0-9.]*' CMakeLists.txt | cut -d' ' -f3)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
MIDI_FUZZ_SECONDS ?= 25
ABC_FUZZ_SECONDS ?= 25
KEYS_FUZZ_SECONDS ?= 25

# Everything the build and the tests need from Debian. locales: its
# charmaps build the private locale of the wide-ambiguous-width test.
PACKAGES = cmake ninja-build g++ clang pkg-config \
           libgtest-dev libgmock-dev libbenchmark-dev \
           libncurses-dev libsdl2-dev libpulse-dev libsndfile1-dev libzip-dev tmux python3 python3-mido midicsv sox \
           pulseaudio pulseaudio-utils locales
# The notation programs that read our exports and write the tests'
# references: MuseScore 3 (MusicXML, MIDI bars), abc2midi and abcm2ps.
PACKAGES += musescore3 abcmidi abcm2ps
# The Debian package and the man page: dpkg-shlibdeps (dpkg-dev) finds the
# package's dependencies, CPack runs file on what it packs, groff checks the
# page, lintian the package.
PACKAGES += dpkg-dev file groff-base lintian
# GNU time: the peak memory of the import benchmark; strace: a test holds
# the program's reads to widen a race.
PACKAGES += time strace
# clang's sanitizer and libFuzzer runtime comes in a package named for the
# compiler's version: cmake/clang_runtime_package.sh names it once clang is in.

# The README's screenshots: a virtual X server, xterm, xdotool, xwd and
# the fonts.
SCREENSHOT_PACKAGES = xvfb xterm xdotool x11-apps fonts-dejavu-core fonts-vlgothic

.PHONY: deps build unit run test sanitize fuzz package deb bench screenshots clean

# Installs the missing packages (as root or through sudo; otherwise says
# what to run as root). apt's output is in $(BUILD)/apt.log.
deps:
	@sh ./install_packages.sh $(BUILD)/apt.log $(PACKAGES)
	@sh ./install_packages.sh $(BUILD)/apt.log $$(sh cmake/clang_runtime_package.sh)

CONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DZIMBELA_WERROR=ON >/dev/null

build: deps
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)

# The fast tier: the unit tests alone (GoogleTest, each in its own process).
unit: deps
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target unit_tests
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L '^unit$$'

# The song file is looked for in the directory make.sh was called from.
RUN_DIR ?= $(CURDIR)
run: build
	cd "$(RUN_DIR)" && "$(abspath $(BUILD))/zimbela"

# Everything: the build's own tests (unit, layout, end-to-end, sound, the
# Debian package of this very build), then the unit tests under the
# sanitizers and the fuzzers, both from $(SAN_BUILD).
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory sanitize
	$(MAKE) --no-print-directory fuzz

# The clang tree of the sanitizers and the fuzzers: the unit tests and the
# fuzz targets, everything instrumented for AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer's coverage, at -O1 as the
# sanitizers advise. Its unit tests run in $(JOBS) processes, not one each:
# starting an instrumented process costs more than most tests do.
SAN_CONFIGURE = cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DZIMBELA_FUZZ=ON -DZIMBELA_WERROR=ON \
	  -DZIMBELA_PROGRAMS=OFF -DZIMBELA_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" \
	  -DZIMBELA_UNIT_SHARDS=$(JOBS) >/dev/null

# The unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	$(SAN_CONFIGURE)
	cmake --build $(SAN_BUILD) -j $(JOBS) --target unit_tests
	ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS) -L '^unit$$'

# The song file loader under libFuzzer (clang) for FUZZ_SECONDS, then the
# MIDI reader for MIDI_FUZZ_SECONDS, the ABC reader for ABC_FUZZ_SECONDS and
# the key decoder (the terminal's bytes) for KEYS_FUZZ_SECONDS; the corpora
# grow in $(SAN_BUILD) from the seeds in fuzz/corpus, fuzz/midi_corpus,
# fuzz/abc_corpus and fuzz/keys_corpus.
FUZZ_DIR = $(abspath $(SAN_BUILD))
fuzz: deps
	$(SAN_CONFIGURE)
	cmake --build $(SAN_BUILD) -j $(JOBS) --target song_file_fuzz midi_reader_fuzz abc_reader_fuzz key_decoder_fuzz
	@sh fuzz/run_fuzzer.sh $(FUZZ_DIR) song_file_fuzz "the song file loader" $(FUZZ_SECONDS) 32768 corpus song_file.dict
	@sh fuzz/run_fuzzer.sh $(FUZZ_DIR) midi_reader_fuzz "the MIDI reader" $(MIDI_FUZZ_SECONDS) 8192 midi_corpus
	@sh fuzz/run_fuzzer.sh $(FUZZ_DIR) abc_reader_fuzz "the ABC reader" $(ABC_FUZZ_SECONDS) 4096 abc_corpus abc.dict
	@sh fuzz/run_fuzzer.sh $(FUZZ_DIR) key_decoder_fuzz "the key decoder" $(KEYS_FUZZ_SECONDS) 1024 keys_corpus keys.dict

# The programs of $(BUILD) (optimised with debugging information, as
# Debian builds them, the hardening flags, warnings as errors), packaged and
# checked as the package test of `make test` checks them (lintian included).
package: build
	sh tests/debian_package_check.sh $(BUILD) $(VERSION)

# The Debian package, in $(BUILD): its programs, stripped, with dependencies
# from the libraries they link (dpkg-shlibdeps).
deb: package
	cd $(BUILD) && cpack -G DEB

bench: build
	@for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] || continue; echo "== $$b"; $$b; done
	@python3 bench/idle_cpu.py $(BUILD)/zimbela && python3 bench/terminal_bytes.py $(BUILD)/zimbela
	@echo "== bench/key_flood.py"; python3 bench/key_flood.py $(BUILD)/zimbela
	@echo "== soak, 10 minutes"; python3 tests/e2e/soak.py --zimbela $(BUILD)/zimbela --seconds 600
	@echo "== bench/sound_bench.sh"; sh bench/sound_bench.sh $(BUILD)
	@echo "== bench/transfer_peers.sh"; sh bench/transfer_peers.sh $(BUILD)
	@echo "== bench/import_memory.py"; python3 bench/import_memory.py $(BUILD)/zimbela

# The README's pictures of the editor, made again in a real xterm.
screenshots: build
	@sh ./install_packages.sh $(BUILD)/apt.log $(SCREENSHOT_PACKAGES)
	python3 docs/screenshots.py $(BUILD)/zimbela

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
