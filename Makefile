# make run   builds and starts the program on the bundled sample shelf
# make test  builds and passes every test
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build test run sample fuzz clean

all: build

deps:
	@bash scripts/deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

$(BUILD)/sample.zeshelf: examples/sample.bib | build
	rm -f $@
	$(BUILD)/zemlo-cite --import examples/sample.bib $@

sample: build $(BUILD)/sample.zeshelf

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Without a display the window cannot open: take its picture instead.
run: sample
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then $(BUILD)/zemlo-cite $(BUILD)/sample.zeshelf; \
	else SDL_VIDEODRIVER=dummy SDL_RENDER_DRIVER=software \
	  $(BUILD)/zemlo-cite --shot $(BUILD)/sample.png $(BUILD)/sample.zeshelf && \
	  echo "no display: wrote a picture of the window to $(BUILD)/sample.png"; fi

# Builds the fuzz targets with clang and runs each for FUZZ_SECONDS.
FUZZ_SECONDS ?= 30
fuzz: deps
	bash fuzz/run.sh $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
