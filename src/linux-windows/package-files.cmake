# SPDX-License-Identifier: GPL-3.0-or-later
# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) on the staged files before it packs
# them: strips the binary as Debian's packaging does (symbols, .comment and
# .note gone) and adds the copyright file, the compressed Debian changelog and
# the lintian overrides.
set(staged ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
execute_process(COMMAND ${CPACK_VEK_STRIP} --remove-section=.comment --remove-section=.note --strip-unneeded
                        ${staged}/${CPACK_VEK_BINARY}
                COMMAND_ERROR_IS_FATAL ANY)
set(doc ${staged}/${CPACK_VEK_DOC_DIR})
file(COPY ${CPACK_VEK_DEBIAN_DOC}/copyright DESTINATION ${doc}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND gzip -9 -n -c ${CPACK_VEK_DEBIAN_DOC}/changelog.Debian
                OUTPUT_FILE ${doc}/changelog.Debian.gz
                COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD ${doc}/changelog.Debian.gz PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(COPY ${CPACK_VEK_DEBIAN_DOC}/overrides/vek DESTINATION ${staged}/share/lintian/overrides
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
