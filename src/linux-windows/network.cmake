# SPDX-License-Identifier: GPL-3.0-or-later
# The network compiled into the engine (src/weights.S). Its file name carries
# the first 8 hex digits of its SHA-256; a file that does not match its name,
# or has the wrong size, stops the configuration.
set(VEK_NETWORK_FILE ${VEK_ROOT}/networks/vek-ee4b4b13.nnue)
# Another network file to compile in instead (the Makefile's EVALFILE, which
# OpenBench sets for tests of a network): its size is checked, not its name.
set(VEK_EVALFILE "" CACHE FILEPATH "Network file to compile in instead of VEK_NETWORK_FILE")

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VEK_NETWORK_FILE})
if(NOT EXISTS ${VEK_NETWORK_FILE})
  message(FATAL_ERROR "Network file ${VEK_NETWORK_FILE} is missing")
endif()
file(SHA256 ${VEK_NETWORK_FILE} vek_network_hash)
string(SUBSTRING ${vek_network_hash} 0 8 vek_network_prefix)
get_filename_component(vek_network_name ${VEK_NETWORK_FILE} NAME)
if(NOT vek_network_name STREQUAL "vek-${vek_network_prefix}.nnue")
  message(FATAL_ERROR "Network ${VEK_NETWORK_FILE} has SHA-256 ${vek_network_hash}: "
                      "its name must be vek-${vek_network_prefix}.nnue")
endif()
if(VEK_EVALFILE)
  get_filename_component(VEK_NETWORK_FILE ${VEK_EVALFILE} ABSOLUTE)
  if(NOT EXISTS ${VEK_NETWORK_FILE})
    message(FATAL_ERROR "Network file ${VEK_NETWORK_FILE} (VEK_EVALFILE) is missing")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VEK_NETWORK_FILE})
endif()
file(SIZE ${VEK_NETWORK_FILE} vek_network_size)
if(NOT vek_network_size EQUAL 197440)
  message(FATAL_ERROR "Network ${VEK_NETWORK_FILE} has ${vek_network_size} bytes, not 197440")
endif()

set_source_files_properties(${VEK_ROOT}/src/weights.S PROPERTIES
  COMPILE_DEFINITIONS "VEK_NETWORK_FILE=\"${VEK_NETWORK_FILE}\""
  OBJECT_DEPENDS ${VEK_NETWORK_FILE})
