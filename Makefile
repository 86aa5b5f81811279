# make run   builds and starts the program on the bundled sample shelf
# make picture  retakes docs/window.png, the README's picture of the window
# make test  builds and passes every test, in a normal build and again in a
#            build with AddressSanitizer and UndefinedBehaviorSanitizer, then
#            runs every fuzz target for FUZZ_SECONDS
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)

.PHONY: all deps deps-test build test test-release test-sanitize test-fuzz run sample picture fuzz clean

all: build

deps:
	@bash scripts/deps.sh run

deps-test:
	@bash scripts/deps.sh test

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

# The sample shelf: the references of examples/sample.bib and a handful of
# papers made by examples/make_papers.py, each filed with --add the way a
# user's own PDFs are.
$(BUILD)/sample.zeshelf: examples/sample.bib examples/make_papers.py | build
	rm -f $@
	rm -rf $(BUILD)/sample-papers
	/usr/bin/python3 examples/make_papers.py $(BUILD)/sample-papers >/dev/null
	$(BUILD)/zemlo-cite --import examples/sample.bib $@
	for pdf in $(BUILD)/sample-papers/*.pdf; do $(BUILD)/zemlo-cite --add $@ "$$pdf" || exit 1; done

sample: build $(BUILD)/sample.zeshelf

# The picture of the window in the README, taken on the sample shelf. The
# program writes its PNG uncompressed; 64 colours and deflate make it small.
picture: deps-test sample
	SDL_VIDEODRIVER=dummy SDL_RENDER_DRIVER=software $(BUILD)/zemlo-cite \
	  --shot $(BUILD)/window.png --size 1200x700 --do "cursor 1" $(BUILD)/sample.zeshelf
	/usr/bin/python3 -c "import sys; from PIL import Image; \
	  Image.open(sys.argv[1]).convert('RGB').quantize(64).save(sys.argv[2], optimize=True)" \
	  $(BUILD)/window.png docs/window.png

test: test-release test-sanitize test-fuzz

test-release: deps-test build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Any sanitizer report fails the test that caused it.
test-sanitize: deps-test
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Release -DZEMLO_SANITIZE=ON -DZEMLO_BENCH=OFF
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# Without a display the window cannot open: take its picture instead.
run: sample
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then $(BUILD)/zemlo-cite $(BUILD)/sample.zeshelf; \
	else SDL_VIDEODRIVER=dummy SDL_RENDER_DRIVER=software \
	  $(BUILD)/zemlo-cite --shot $(BUILD)/sample.png $(BUILD)/sample.zeshelf && \
	  echo "no display: wrote a picture of the window to $(BUILD)/sample.png"; fi

# Builds the fuzz targets with clang and runs each for FUZZ_SECONDS. As part
# of the tests the inputs come from a fixed seed, so every run tries the same
# sequence of inputs, as far as its time allows.
FUZZ_SECONDS ?= 30
fuzz: deps-test
	JOBS=$(JOBS) bash fuzz/run.sh $(FUZZ_SECONDS)

test-fuzz: deps-test
	JOBS=$(JOBS) ZEMLO_FUZZ_SEED=1 bash fuzz/run.sh $(FUZZ_SECONDS)

# Every build folder: the normal and sanitizer builds, the fuzz build and
# any other build-* folder.
clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) build-fuzz build-*
