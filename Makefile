# SPDX-License-Identifier: GPL-3.0-or-later
# The release engine for OpenBench and anyone who types `make`:
#
#   make [-jN] [EXE=path] [CXX=compiler] [EVALFILE=network.nnue]
#
# configures CMake in a folder of its own (build-make/<compiler>, ignored by
# git), builds the engine there with make's own job slots (no -j: one job), and
# copies it to EXE (default: vek here). EVALFILE compiles that network in
# instead of the default one. `make clean` removes the folder and the binary.
EXE ?= vek
BUILD_DIR := build-make/$(notdir $(CXX))
CMAKE ?= cmake
# The generated makefiles get the job slots, not these variables.
MAKEOVERRIDES =

.PHONY: all clean configure

all: configure
	+$(MAKE) -C $(BUILD_DIR) --no-print-directory vek
	cp $(BUILD_DIR)/vek $(EXE)

configure:
	$(CMAKE) -S . -B $(BUILD_DIR) -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_CXX_COMPILER="$(CXX)" -DVEK_EVALFILE="$(if $(EVALFILE),$(abspath $(EVALFILE)))" -DBUILD_TESTING=OFF >/dev/null

clean:
	rm -rf build-make
	rm -f $(EXE)
