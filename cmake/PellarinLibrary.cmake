# pellarin_add_library(NAME DIRECTORY dir [EXCLUDE_REGEX regex] [LIBS ...])
# Builds a static library from every .cpp and .h below DIRECTORY (but those whose path matches
# EXCLUDE_REGEX, folders built apart), so adding a file needs no edit of a shared CMakeLists.
# Headers are included relative to the project root (#include "data/settings/radiouserdefaults.h").
# A folder without sources yet gives an interface library, so the targets that depend on it still
# configure.
function(pellarin_add_library name)
  cmake_parse_arguments(ARG "" "DIRECTORY;EXCLUDE_REGEX" "LIBS" ${ARGN})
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
    add_library(${name} STATIC ${sources} ${headers})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/generated")
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/generated")
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()
