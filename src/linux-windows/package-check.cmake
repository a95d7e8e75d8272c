# SPDX-License-Identifier: GPL-3.0-or-later
# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE): only a portable,
# uninstrumented build becomes a package.
if(CPACK_VEK_NATIVE OR NOT CPACK_VEK_SANITIZE STREQUAL "")
  message(FATAL_ERROR "A package needs a portable build without sanitizers: "
                      "configure with -DVEK_NATIVE=OFF -DVEK_SANITIZE= (scripts/package does)")
endif()
