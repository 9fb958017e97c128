# Panelora: the commands a newcomer needs. Each target installs what it needs first.
#   make run    build and start Panelora (real Twitch hosts)
#   make demo   start the Twitch simulator and Panelora built against it
#   make test   every test: types, page and simulator units, native units, the real
#               program under Xvfb, and the end-to-end journeys in Chromium
#   make bench  the benchmarks: nine busy chats in the real program and in Chromium,
#               startup and memory against a bare WebKitGTK window, traffic sampling
#   make test-windows  panelora.exe and its installer cross-built with mingw-w64, the
#               units, the installer and the installed program run under Wine (also a
#               stage of make test)
#   make package-windows  the Windows installer build/windows/panelora-<version>-setup.exe
#   make package  the Debian package build/package/panelora_<version>_amd64.deb
#               (TWITCH_CLIENT_ID=<id> builds it with a client ID of its own)
#   make soak   a compressed evening (20 minutes) of nine chats in the real program,
#               with expiring tokens, reconnects, drops, service errors and a minimised window

SHELL := /bin/bash
PRESET ?= default
JOBS ?= 2

.PHONY: deps npm-deps build run demo test test-windows bench package package-windows soak clean

deps:
	bash scripts/install-deps.sh
	$(MAKE) --no-print-directory npm-deps

# npm ci is only needed when the lock file changed since the last install.
npm-deps: node_modules/.package-lock.json
node_modules/.package-lock.json: package-lock.json package.json
	npm ci --no-audit --no-fund
	touch $@

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j$(JOBS)

run: build
	./build/$(PRESET)/panelora

demo: deps
	cmake --preset demo
	cmake --build --preset demo -j$(JOBS)
	bash scripts/demo.sh

test: deps
	bash scripts/test.sh

test-windows: deps
	bash scripts/test-windows.sh

bench: deps
	bash bench/run.sh

package: deps
	cmake --preset package $(if $(TWITCH_CLIENT_ID),-DPANELORA_TWITCH_CLIENT_ID=$(TWITCH_CLIENT_ID))
	cmake --build --preset package -j$(JOBS)
	cpack --preset package
	@ls build/package/panelora_*_amd64.deb

package-windows: deps
	cmake --preset windows
	cmake --build --preset windows -j$(JOBS) --target panelora_installer
	@ls build/windows/panelora-*-setup.exe

soak: deps
	bash tests/soak/run.sh

clean:
	rm -rf build dist
