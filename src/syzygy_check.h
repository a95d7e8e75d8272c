// SPDX-License-Identifier: GPL-3.0-or-later
// A cheap check of Syzygy table files before the prober (Fathom) is given
// them: Fathom trusts every byte, and a damaged header (a symbol tree that
// loops, sizes past the end of the file) crashes it on the first probe.
//
// What is checked, from the file's own layout: the magic number of its kind
// (.rtbw WDL, .rtbz DTZ), the pawn flag against the material in its name, the
// piece codes, and for each compressed table the block and symbol counts, code
// lengths, that every symbol pair names existing symbols without a cycle, and
// that the size, block-size and data sections (and at least one index entry)
// fit in the file. The index, size and data sections themselves are not read:
// damage there shows only in a probe (a download's published checksum is the
// check for that).
#pragma once

#include <optional>
#include <string>

// True for the names Fathom looks for: "K...vK....rtbw" or ".rtbz" (pieces QRBNP).
bool is_syzygy_file_name(const std::string& name);
// Why the table file at `path` (with such a name) must not reach the prober;
// none when it passes the checks above.
std::optional<std::string> syzygy_file_fault(const std::string& path);
