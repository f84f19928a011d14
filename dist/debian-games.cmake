# Run by CPack on the staged files before it packs them. Debian keeps games in /usr/games,
# while the install rules put the binary into the usual bin directory, so that any build
# tree packs as Debian wants it.
if(NOT CPACK_GENERATOR STREQUAL "DEB" OR IS_ABSOLUTE "${CPACK_VEPRA_BINDIR}")
    return()
endif()

set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(from "${root}/${CPACK_VEPRA_BINDIR}")
set(to "${root}/games")
# The bin directory holds the game and its companion alone; renaming it keeps their
# permissions.
if(EXISTS "${from}/vepra" AND NOT EXISTS "${to}")
    file(RENAME "${from}" "${to}")
endif()
