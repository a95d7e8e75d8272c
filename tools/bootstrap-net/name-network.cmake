# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DIN=FILE -DOUT_DIR=DIR -P name-network.cmake
# Copies FILE to DIR/vek-<first 8 hex digits of its SHA-256>.nnue.
file(SHA256 ${IN} hash)
string(SUBSTRING ${hash} 0 8 prefix)
file(COPY_FILE ${IN} ${OUT_DIR}/vek-${prefix}.nnue)
message(STATUS "Network written to ${OUT_DIR}/vek-${prefix}.nnue")
