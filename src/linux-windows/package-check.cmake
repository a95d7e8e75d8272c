# SPDX-License-Identifier: GPL-3.0-or-later
# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE): only a portable,
# hardened, uninstrumented build becomes a package.
if(CPACK_VEK_NATIVE OR NOT CPACK_VEK_SANITIZE STREQUAL "" OR NOT CPACK_VEK_HARDENING)
  message(FATAL_ERROR "A package needs a portable, hardened build without sanitizers: configure "
                      "with -DVEK_NATIVE=OFF -DVEK_SANITIZE= -DVEK_HARDENING=ON (scripts/package does)")
endif()
