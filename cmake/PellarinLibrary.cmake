# pellarin_add_library(NAME DIRECTORY dir [SHARED] [EXCLUDE_REGEX regex] [SOURCES ...] [LIBS ...]
#                      [PRIVATE_LIBS ...])
# Builds a library from every .cpp and .h below DIRECTORY (but those whose path matches
# EXCLUDE_REGEX, folders built apart) and the SOURCES given, so adding a file needs no edit of a
# shared CMakeLists. Headers are included relative to the project root
# (#include "data/settings/radiouserdefaults.h"). A folder without sources yet gives an interface
# library, so the targets that depend on it still configure.
#
# A library whose code both the program and the modules run is SHARED (pellarin_shared_library()),
# so each of its objects (RadioUserDefaults::shared(), MetadataManager::shared(), ...) exists once
# per process; the others are static and linked by one binary each.
function(pellarin_add_library name)
  cmake_parse_arguments(ARG "SHARED" "DIRECTORY;EXCLUDE_REGEX" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    "${ARG_DIRECTORY}/*.cpp" "${ARG_DIRECTORY}/*.h")
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  if(ARG_EXCLUDE_REGEX)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE_REGEX}")
  endif()
  if(sources)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS "${ARG_DIRECTORY}/*.h")
    if(ARG_EXCLUDE_REGEX)
      list(FILTER headers EXCLUDE REGEX "${ARG_EXCLUDE_REGEX}")
    endif()
    if(ARG_SHARED)
      add_library(${name} SHARED ${sources} ${headers} ${ARG_SOURCES})
      pellarin_shared_library(${name})
    else()
      add_library(${name} STATIC ${sources} ${headers} ${ARG_SOURCES})
    endif()
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/generated")
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/generated")
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# pellarin_shared_library(TARGET)
# What every shared library of the program has: nothing left undefined for whoever loads it to
# provide, the program's library folder (lib/pellarin) when installed, where it finds the others
# next to itself. In the build tree each binary finds them by the absolute folders CMake records.
function(pellarin_shared_library target)
  target_link_options(${target} PRIVATE "LINKER:-z,defs")
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} LIBRARY DESTINATION "${PELLARIN_LIBRARY_INSTALL_DIR}")
endfunction()
