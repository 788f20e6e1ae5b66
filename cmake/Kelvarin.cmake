# kelvarin_library(<name> DEPS <targets...> [EXCLUDE <regex>])
# One static library per subsystem folder, made of every .cpp/.c in it, so that
# adding a source file needs no edit here. Files whose names match EXCLUDE are
# left to another library of the folder. An empty folder gives an INTERFACE target.
function(kelvarin_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DEPS;SYSTEM_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "/${ARG_EXCLUDE}[^/]*$")
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_SYSTEM_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} ${ARG_SYSTEM_DEPS})
  endif()
endfunction()

# kelvarin_ship_files(<target> <folder> <globs...>): the calling folder's files
# matching the globs, copied into <program folder>/<folder> with their relative
# paths; <target> (built by default) brings them up to date.
function(kelvarin_ship_files target folder)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${ARGN})
  set(out)
  foreach(f ${files})
    add_custom_command(OUTPUT ${KELVARIN_PROGRAM_DIR}/${folder}/${f}
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${f} ${KELVARIN_PROGRAM_DIR}/${folder}/${f}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    list(APPEND out ${KELVARIN_PROGRAM_DIR}/${folder}/${f})
  endforeach()
  file(MAKE_DIRECTORY ${KELVARIN_PROGRAM_DIR}/${folder})
  add_custom_target(${target} ALL DEPENDS ${out})
endfunction()

# kelvarin_subdirectories([EXCEPT <names...>]): every sub-folder of the calling
# folder that has a CMakeLists.txt, in name order, so that a new folder needs no
# edit of its parent.
function(kelvarin_subdirectories)
  cmake_parse_arguments(ARG "" "" "EXCEPT" ${ARGN})
  file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(d ${dirs})
    get_filename_component(n ${d} NAME)
    if(IS_DIRECTORY ${d} AND EXISTS ${d}/CMakeLists.txt AND NOT n IN_LIST ARG_EXCEPT)
      add_subdirectory(${n})
    endif()
  endforeach()
endfunction()
