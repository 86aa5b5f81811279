# make run   builds and starts the program on the bundled sample shelf
# make test  builds and passes every test
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build test run sample clean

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

run: sample
	$(BUILD)/zemlo-cite --list $(BUILD)/sample.zeshelf

clean:
	rm -rf $(BUILD)
