# make run   - install what is missing, build, start the file manager
# make test  - install what is missing, build, run every test
# make sanitize / make tsan - the test suite under ASan+UBSan / TSan
# make drm   - compile and link the console (DRM) build
# make clang - everything built with clang-19, and the unit tests run
JOBS ?= $(shell nproc)
CACHE := $(or $(XDG_CACHE_HOME),$(HOME)/.cache)/vek-files
RAYLIB := $(CACHE)/raylib

.PHONY: deps build run test sanitize tsan drm clang bench format clean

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
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j$(JOBS) --timeout 1200

tsan: deps
	@cmake -S . -B build-tsan -DCMAKE_PREFIX_PATH=$(RAYLIB)/install-sdl -DVEK_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build build-tsan -j$(JOBS) -- --no-print-directory -s
	@cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j$(JOBS) --timeout 1200 -LE shell

drm: deps
	@cmake -S . -B build-drm -DCMAKE_PREFIX_PATH=$(RAYLIB)/install-drm -DVEK_PLATFORM=DRM -DVEK_TESTS=OFF >/dev/null
	@cmake --build build-drm -j$(JOBS) --target vek-files -- --no-print-directory -s

clang: deps
	@CC=clang-19 CXX=clang++-19 cmake -S . -B build-clang -DCMAKE_PREFIX_PATH=$(RAYLIB)/install-sdl -DVEK_PLATFORM=SDL >/dev/null
	@cmake --build build-clang -j$(JOBS) -- --no-print-directory -s
	@cd build-clang && ctest --output-on-failure -j$(JOBS) --timeout 900 -LE shell

bench: build
	@for b in build/bench_*; do [ -x "$$b" ] && "$$b"; done

format:
	@clang-format -i $$(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp')

clean:
	rm -rf build build-asan build-tsan build-drm build-clang
