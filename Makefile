# make run   - install what is missing, build, start the file manager
# make test  - install what is missing, build, run every test
# make sanitize / make tsan - the test suite under ASan+UBSan / TSan
# make drm   - compile and link the console (DRM) build
# make format / make format-check - apply / check the project's code format
# make console      - cross-compile the console builds for aarch64 (build-console/vek-files: DRM,
#                     build-console-sdl/vek-files: SDL)
# make console-test - the core suite and the console binary's checks, aarch64 under qemu-user
# make package      - the port package dist/VEKFiles.zip, then its checks
# make tidy  - clang-tidy-19 over src (the checks in .clang-tidy); any finding fails
# make clang - everything built with clang-19, the unit tests run under ASan+UBSan
JOBS ?= $(shell nproc)
CACHE := $(or $(XDG_CACHE_HOME),$(HOME)/.cache)/vek-files
RAYLIB := $(CACHE)/raylib

# The console binaries are built against Debian bullseye's arm64 root (glibc
# 2.31) that scripts/deps-console.sh makes: the DRM one (with the emulated
# suite) and the SDL one for images where a compositor owns the display.
CONSOLE_ROOT := $(CACHE)/sysroot-bullseye-arm64
CONSOLE_ARGS := -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DVEK_SYSROOT=$(CONSOLE_ROOT) -DVEK_STATIC_RUNTIME=ON \
	-DVEK_LIBARCHIVE=ON -DVEK_NETTLE=ON
CONSOLE := cmake -S . -B build-console $(CONSOLE_ARGS) -DVEK_PLATFORM=DRM \
	"-DCMAKE_PREFIX_PATH=$(RAYLIB)/install-drm-aarch64-bullseye;$(CACHE)/gtest-aarch64-bullseye" \
	-DVEK_CONSOLE_SDL_BIN=$(CURDIR)/build-console-sdl/vek-files -DVEK_DESKTOP_BIN=$(CURDIR)/build/vek-files
CONSOLE_SDL := cmake -S . -B build-console-sdl $(CONSOLE_ARGS) -DVEK_PLATFORM=SDL -DVEK_TESTS=OFF \
	-DCMAKE_PREFIX_PATH=$(RAYLIB)/install-sdl-aarch64-bullseye

.PHONY: deps console-deps build run test sanitize tsan drm clang tidy console console-test package bench format format-check clean

deps:
	@bash scripts/deps.sh >/dev/null


build: deps
	@cmake -S . -B build -DCMAKE_PREFIX_PATH=$(RAYLIB)/install-sdl -DVEK_PLATFORM=SDL >/dev/null
	@cmake --build build -j$(JOBS) -- --no-print-directory -s
	@ln -sf build/compile_commands.json compile_commands.json

run: build
	./build/vek-files $(ARGS)

test: build
	@cd build && ctest --output-on-failure -j$(JOBS) --timeout 900

sanitize: deps
	@cmake -S . -B build-asan -DCMAKE_PREFIX_PATH=$(RAYLIB)/install-sdl -DVEK_SANITIZE=address -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build build-asan -j$(JOBS) -- --no-print-directory -s
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j$(JOBS) --timeout 1200 -LE timing

tsan: deps
	@cmake -S . -B build-tsan -DCMAKE_PREFIX_PATH=$(RAYLIB)/install-sdl -DVEK_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build build-tsan -j$(JOBS) -- --no-print-directory -s
	@cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j$(JOBS) --timeout 1200 -LE shell

drm: deps
	@cmake -S . -B build-drm -DCMAKE_PREFIX_PATH=$(RAYLIB)/install-drm -DVEK_PLATFORM=DRM -DVEK_TESTS=OFF >/dev/null
	@cmake --build build-drm -j$(JOBS) --target vek-files -- --no-print-directory -s

# The aarch64 packages are a separate step: the host build never needs them.
console-deps: deps
	@bash scripts/deps-console.sh >/dev/null

console: console-deps
	@# A build folder configured before the older root keeps the wrong compiler flags.
	@for d in build-console build-console-sdl; do grep -qs '^VEK_SYSROOT:' $$d/CMakeCache.txt || rm -rf $$d; done
	@$(CONSOLE) >/dev/null
	@cmake --build build-console -j$(JOBS) --target vek-files -- --no-print-directory -s
	@$(CONSOLE_SDL) >/dev/null
	@cmake --build build-console-sdl -j$(JOBS) --target vek-files -- --no-print-directory -s

# The desktop build is the SDL console binary's screenshot peer.
console-test: console build
	@cmake --build build-console -j$(JOBS) -- --no-print-directory -s
	@cd build-console && ctest --output-on-failure -j$(JOBS) --timeout 1800

package: console build
	@bash scripts/package.sh build-console/vek-files build-console-sdl/vek-files build/vek-files dist
	@for t in tests/package/*.sh; do bash "$$t" dist/VEKFiles.zip; rc=$$?; \
		[ $$rc = 0 ] || { [ $$rc = 77 ] && echo "$$t: skipped"; } || exit 1; done
clang: deps
	@CC=clang-19 CXX=clang++-19 cmake -S . -B build-clang -DCMAKE_PREFIX_PATH=$(RAYLIB)/install-sdl -DVEK_PLATFORM=SDL \
		-DVEK_SANITIZE=address -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build build-clang -j$(JOBS) -- --no-print-directory -s
	@cd build-clang && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j$(JOBS) --timeout 1200 -LE shell

# glibc_compat.cpp defines glibc's own symbols for the static console build.
# libstdc++ 12's stable_sort calls a function the same library marks deprecated.
TIDY_FILES = $$(ls src/*/*.cpp | grep -v '^src/compat/glibc_compat.cpp$$')

tidy: build
	@echo $(TIDY_FILES) | xargs -n 4 -P $(JOBS) clang-tidy-19 -p build --quiet --warnings-as-errors='*' \
		--extra-arg=-Wno-deprecated-declarations 2>/dev/null

bench: build
	@for b in build/bench_*; do [ -x "$$b" ] && "$$b"; done

FORMAT_FILES = $$(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h')

format: deps
	@clang-format-19 -i $(FORMAT_FILES)

format-check: deps
	@clang-format-19 --dry-run -Werror $(FORMAT_FILES)

clean:
	rm -rf build build-asan build-tsan build-drm build-clang build-console build-console-sdl dist
