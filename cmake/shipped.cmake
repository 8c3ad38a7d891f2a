# The binaries that ship (the DLL and the trial host) as the clang build
# makes them, which is the build the release package takes them from:
# - CodeView debug information beside DWARF; the DLL's goes into
#   BDA_Kelvora.pdb, which its debug directory names by file name only, so
#   that Visual Studio and WinDbg find it beside the DLL or on a symbol path;
# - no path of this machine in their bytes: their commands run through
#   relative-paths.sh, and the debug information names the sources relative to
#   the top of the source tree;
# - the PE time stamp of the last commit (or SOURCE_DATE_EPOCH).
# So two builds of one commit in any two folders give the same bytes.
# kelvora_shipped(TARGET) applies all of this to one target; in the GCC
# build it does nothing.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(KELVORA_SHIPS ON)
  set(KELVORA_EPOCH_FILE ${CMAKE_BINARY_DIR}/source-date-epoch)
  add_custom_target(source_date_epoch
    COMMAND ${CMAKE_SOURCE_DIR}/cmake/source-date-epoch.sh ${CMAKE_SOURCE_DIR} ${KELVORA_EPOCH_FILE}
    BYPRODUCTS ${KELVORA_EPOCH_FILE}
    COMMENT "The shipped binaries' time stamp"
    VERBATIM)
  set(KELVORA_SHIPPED_EPOCH ${KELVORA_EPOCH_FILE})
else()
  set(KELVORA_SHIPS OFF)
  set(KELVORA_SHIPPED_EPOCH -)
endif()

set(KELVORA_RELATIVE_PATHS ${CMAKE_SOURCE_DIR}/cmake/relative-paths.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})

# Compiles TARGET's own sources for shipping (the libraries it links call it
# too); LINK: it is a binary that ships, linked with the commit's time stamp.
function(kelvora_shipped target)
  if(NOT KELVORA_SHIPS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "LINK" "" "")
  set_target_properties(${target} PROPERTIES
    CXX_COMPILER_LAUNCHER "${KELVORA_RELATIVE_PATHS};compile"
    C_COMPILER_LAUNCHER "${KELVORA_RELATIVE_PATHS};compile")
  target_compile_options(${target} PRIVATE -gdwarf -gcodeview)
  if(arg_LINK)
    set_target_properties(${target} PROPERTIES
      CXX_LINKER_LAUNCHER "${KELVORA_RELATIVE_PATHS};link;${KELVORA_EPOCH_FILE}"
      LINK_DEPENDS ${KELVORA_EPOCH_FILE})
    add_dependencies(${target} source_date_epoch)
    target_link_options(${target} PRIVATE -Wl,--Xlink=-pdbsourcepath:.)
  endif()
endfunction()
