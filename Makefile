# Quorvel entry points. `make run` and `make test` work on a fresh Debian machine.
SHELL := /bin/bash
# The build that `make build`, `make test` and `make e2e` use: the sanitizer build.
PRESET ?= asan
# The build that `make run` and `make install` use: what users get.
RUN_PRESET ?= release
# Where `make install` puts the program, its desktop entry and icons; DESTDIR stages it.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
FRONTEND_STAMP := frontend/node_modules/.package-lock.json
E2E_STAMP := tests/e2e/node_modules/.package-lock.json

.PHONY: deps build release test e2e bench run install uninstall format format-check frontend \
	frontend-test fuzz bench-build bench-cpu bench-keys bench-peer regenerate

deps: $(FRONTEND_STAMP) $(E2E_STAMP)
	@bash tools/deps.sh

$(FRONTEND_STAMP): frontend/package-lock.json
	@bash tools/deps.sh
	cd frontend && npm ci --no-audit --no-fund
	@touch $@

$(E2E_STAMP): tests/e2e/package-lock.json
	@bash tools/deps.sh
	cd tests/e2e && npm ci --no-audit --no-fund
	@touch $@

frontend: $(FRONTEND_STAMP)
	cd frontend && npm run build

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $(JOBS)

# The release build in its own folder, without the end-to-end packages: $(1) names the targets
# (`make run` needs only the program), empty for all of it (the program and its icons).
define release_build
	@bash tools/deps.sh
	cmake --preset $(RUN_PRESET)
	cmake --build --preset $(RUN_PRESET) -j $(JOBS) $(1)
endef

release: $(FRONTEND_STAMP)
	$(call release_build)

format-check: $(FRONTEND_STAMP)
	@git ls-files '*.cpp' '*.hpp' | xargs -r clang-format --dry-run --Werror
	@cd frontend && npm run --silent format:check

format: $(FRONTEND_STAMP)
	@git ls-files '*.cpp' '*.hpp' | xargs -r clang-format -i
	@cd frontend && npm run --silent format

frontend-test: $(FRONTEND_STAMP)
	cd frontend && npm run typecheck && npm run lint && npm test

E2E_RUN = cd tests/e2e && QUORVEL_E2E_PROGRAM=$(CURDIR)/build/$(PRESET)/src/app/quorvel npm test

# The end-to-end suite starts its own Xvfb, InspIRCd and WebKitWebDriver.
test: deps format-check build frontend-test
	ctest --preset $(PRESET)
	$(E2E_RUN)

# Writes again the files that tests only compare with: the golden snapshot that the page's tests
# read, and the page's side of the command contract.
regenerate: build
	build/$(PRESET)/tests/session/write_snapshot_fixture tests/session/snapshot.json
	cd frontend && node scripts/write_contract.mjs

# Fuzzes the IRC line parser and the message handler with AFL++ for FUZZ_SECONDS
# each (default 300), built in the sanitizer build.
fuzz:
	@bash tools/deps.sh
	bash fuzz/run.sh

# Builds only the release program and runs it against the local demo server.
run:
	$(if $(DISPLAY)$(WAYLAND_DISPLAY),,$(error make run needs a graphical display, and neither DISPLAY nor WAYLAND_DISPLAY is set))
	@$(MAKE) --no-print-directory $(FRONTEND_STAMP)
	$(call release_build,--target quorvel)
	@bash tools/run.sh build/$(RUN_PRESET)/src/app/quorvel

# Under sudo the release build runs as the tree's owner; only the install runs as root.
install:
	@bash tools/as_owner.sh $(MAKE) --no-print-directory release
	@DESTDIR="$(DESTDIR)" bash tools/install.sh build/$(RUN_PRESET) "$(PREFIX)"

# Removes what `make install` with the same PREFIX and DESTDIR put there.
uninstall:
	@bash tools/as_owner.sh $(MAKE) --no-print-directory release
	@DESTDIR="$(DESTDIR)" bash tools/install.sh --remove build/$(RUN_PRESET) "$(PREFIX)"

# The real program under its own Xvfb, driven through WebKitWebDriver.
e2e: build
	$(E2E_RUN)

# The CPU benchmark's watcher of repainted areas reads the X DAMAGE extension.
BENCH_PACKAGES := libxdamage-dev libxfixes-dev

bench-build: deps
	@bash tools/deps.sh $(BENCH_PACKAGES)
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)

bench: bench-build
	@set -e; for b in build/bench/bench/*_bench; do if [ -x "$$b" ]; then "$$b"; fi; done
	node bench/startup_bench.mjs build/bench/src/app/quorvel 5
	node bench/render_bench.mjs build/bench/src/app/quorvel
	node bench/cpu_bench.mjs build/bench/src/app/quorvel
	node bench/burst_bench.mjs build/bench/src/app/quorvel
	node bench/key_bench.mjs build/bench/src/app/quorvel

# Only the whole-program CPU benchmark beside its floor; bench/cpu_bench.mjs names its settings
# (SCENARIOS, ACCELERATION, ...).
bench-cpu: bench-build
	node bench/cpu_bench.mjs build/bench/src/app/quorvel

# Only the key latency of each text field in a full session; bench/key_bench.mjs names its settings.
bench-keys: bench-build
	node bench/key_bench.mjs build/bench/src/app/quorvel

# HexChat, the graphical peer, through the CPU benchmark's cases; it refuses to run as root, so it
# runs as the ordinary user PEER_USER (default benchuser), who must exist.
bench-peer: bench-build
	@bash tools/deps.sh hexchat
	node bench/hexchat_peer.mjs build/bench
