# The two entry points: `make run` and `make test`. Both install what they need.
JOBS ?= $(shell nproc)
TEST_BUILD := build
RELEASE_BUILD := build/release
PROFILE := build/profile
FUZZ_SECONDS ?= 10

.PHONY: deps run test bench fuzz configure-test configure-release check-layers

deps:
	@sh scripts/setup-deps

configure-test: deps
	@cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTW_SANITIZE=ON >/dev/null

configure-release: deps
	@cmake -S . -B $(RELEASE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null

# Every #include against the layer table in the script.
check-layers: deps
	@python3 scripts/check-layers

# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
test: check-layers configure-test
	@ninja -C $(TEST_BUILD) -j $(JOBS)
	@FUZZ_SECONDS=$(FUZZ_SECONDS) sh scripts/run-fuzzers
	@cd $(TEST_BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 600

# Builds the optimised program and runs it on a fresh profile.
run: configure-release
	@ninja -C $(RELEASE_BUILD) -j $(JOBS) tarnwick
	@rm -rf $(PROFILE) && mkdir -p $(PROFILE)
	$(RELEASE_BUILD)/bin/tarnwick -profile $(PROFILE)

# Benchmarks, optimised build.
bench: configure-release
	@ninja -C $(RELEASE_BUILD) -j $(JOBS) benchmarks
	@sh scripts/run-benchmarks $(RELEASE_BUILD)
