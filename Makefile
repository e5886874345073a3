# A thin layer over the CMake presets (CMakePresets.json); each target checks its packages first.
#
#   make run           builds, then programs and verifies a generated image into four chips (build/run)
#   make tidy          clang-tidy over the module, the simulated board and nandjob (.clang-tidy)
#   make fuzz          the schemes' fuzzer for FUZZ_SECONDS (default 1200) on every core (build/fuzz)
#   make examples      builds, then runs the job of every examples/NAME/ folder (build/run/NAME)
#   make               native release build (build/release)
#   make test          release build and its tests
#   make bench         release build, then the benchmark: counted figures against their targets
#                      (a miss fails it), and a whole device's job timed against a plain loop
#   make test-asan     the tests with AddressSanitizer, LeakSanitizer and UBSan (build/asan)
#   make test-ppc      the tests cross-built for PowerPC, run under qemu-ppc (build/ppc)
#   make module        the load module, build/module/MTI_29F4G16ABADA_OTP_TSOP48.elf, and its checks
#   make bench-ecc     the codes' encoders in instructions per byte (callgrind); bench runs it too
#   make format        clang-format the tree's C++ files; make format-check only reports
#   make clean         remove build/

JOBS ?= $(shell nproc 2>/dev/null || echo 4)
DEPS := tools/deps.sh
CXX_FILES = $(shell find . -path ./build -prune -o -path './.*' -prune -o -type f \( -name '*.h' -o -name '*.cpp' \) -print | sort)

.PHONY: all run examples tidy fuzz release test bench bench-ecc asan test-asan ppc test-ppc module format format-check clean

all: release

release:
	@$(DEPS) release
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

# The job of examples/four-sockets.toml, beside a generated image of twelve blocks of this build's
# device (2048 + 64 bytes a page, 64 pages a block).
RUN_DIR := build/run

run: release
	@mkdir -p $(RUN_DIR)
	cp examples/four-sockets.toml $(RUN_DIR)/
	python3 tools/make_image.py $(RUN_DIR)/image.bin --blocks 12
	build/release/nandjob $(RUN_DIR)/four-sockets.toml

# Every job of examples/*/: the folder is copied to build/run/NAME, its make-image.sh (when it has
# one) writes the job's inputs there, and the job must pass.
examples: release
	@set -e; for dir in examples/*/; do \
		name=$$(basename $$dir); out=$(RUN_DIR)/$$name; \
		rm -rf $$out; mkdir -p $$out; cp -r $$dir. $$out/; \
		if [ -x $$out/make-image.sh ]; then (cd $$out && NAND_ROOT=$(CURDIR) ./make-image.sh); fi; \
		echo "== examples/$$name"; build/release/nandjob $$out/job.toml >$$out/output.txt || \
			{ cat $$out/output.txt; echo "examples/$$name failed" >&2; exit 1; }; \
		tail -4 $$out/output.txt; \
	done

tidy: release
	@$(DEPS) tidy
	tools/tidy.sh

# The schemes' fuzzer for FUZZ_SECONDS (default 20 minutes) on every core, from one seed a
# contract row; what it finds is written to build/fuzz/findings/.
FUZZ_SECONDS ?= 1200
fuzz:
	@$(DEPS) fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	@mkdir -p build/fuzz/corpus build/fuzz/findings
	NAND_FUZZ_SEEDS=build/fuzz/corpus build/fuzz/fuzz/scheme_fuzz
	@rm -f build/fuzz/passes.txt
	cd build/fuzz && NAND_FUZZ_PASSES=passes.txt fuzz/scheme_fuzz -fork=$(JOBS) -ignore_crashes=1 \
		-max_total_time=$(FUZZ_SECONDS) -timeout=120 -rss_limit_mb=4096 -artifact_prefix=findings/ corpus
	@echo "jobs that ended with a passing socket, by scheme:"
	@touch build/fuzz/passes.txt; sort build/fuzz/passes.txt | uniq -c

test: release
	ctest --preset release -j $(JOBS)

bench: release bench-ecc
	build/release/nand_bench

asan:
	@$(DEPS) asan
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)

test-asan: asan
	ctest --preset asan -j $(JOBS)

ppc:
	@$(DEPS) ppc
	cmake --preset ppc
	cmake --build --preset ppc -j $(JOBS)

test-ppc: ppc
	ctest --preset ppc -j $(JOBS)

module:
	@$(DEPS) module
	cmake --preset module
	cmake --build --preset module -j $(JOBS)
	ctest --preset module

# Instructions per input byte of the codes' encoders (valgrind's callgrind, the release build);
# fails when a code misses its target.
bench-ecc:
	@$(DEPS) bench
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target ecc_bench
	python3 bench/ecc_bench.py build/release/ecc_bench

format:
	@$(DEPS) format
	clang-format -i $(CXX_FILES)

format-check:
	@$(DEPS) format
	clang-format --dry-run --Werror $(CXX_FILES)

clean:
	rm -rf build
