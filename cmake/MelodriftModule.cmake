# melodrift_module(<folder> [DEPS target...] [PRIVATE_DEPS target...])
# Builds every .cpp/.c file directly inside <folder> (and <folder>/posix for the platform)
# into the static library md_<folder>. A folder without sources yields an interface library,
# so later work can add files without touching any CMake file.
#
# Dependencies between core folders must point down the layering of MELODRIFT_MODULES: a folder
# naming md_<x> where <x> comes at or after itself in that list stops the configure step.
function(melodrift_module name)
  cmake_parse_arguments(M "" "" "DEPS;PRIVATE_DEPS;EXTRA_DIRS" ${ARGN})
  list(FIND MELODRIFT_MODULES ${name} own_rank)
  foreach(dep IN LISTS M_DEPS M_PRIVATE_DEPS)
    if(dep MATCHES "^md_(.+)$")
      list(FIND MELODRIFT_MODULES ${CMAKE_MATCH_1} dep_rank)
      if(dep_rank GREATER_EQUAL own_rank OR dep_rank EQUAL -1)
        string(JOIN " " layering ${MELODRIFT_MODULES})
        message(FATAL_ERROR "md_${name} may not link ${dep}: core folders link only folders "
                            "below them (lowest first: ${layering})")
      endif()
    endif()
  endforeach()
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(dir IN LISTS M_EXTRA_DIRS)
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  if(sources)
    add_library(md_${name} STATIC ${sources})
    target_include_directories(md_${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(md_${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
    target_compile_definitions(md_${name} PRIVATE MELODRIFT_RESOURCE_DIR="${MELODRIFT_RESOURCE_DIR}"
      MELODRIFT_VERSION="${PROJECT_VERSION}")
  else()
    add_library(md_${name} INTERFACE)
    target_include_directories(md_${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(md_${name} INTERFACE ${M_DEPS})
  endif()
endfunction()
