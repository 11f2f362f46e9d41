# Each layer compiles against an include root of its own: a folder of links to exactly the source
# folders it may include. A client file therefore cannot name a pc/ header, and the one-way rule
# between the layers is kept by the compiler instead of by review.
#
#   tavrel_include_root(<name> <folder>...)  ->  ${CMAKE_BINARY_DIR}/include/<name>/<folder> -> src/<folder>
function(tavrel_include_root name)
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${root})
  foreach(folder IN LISTS ARGN)
    if(NOT EXISTS ${root}/${folder})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
  set(TAVREL_ROOT_${name} ${root} PARENT_SCOPE)
endfunction()

# Sources of a layer: every .cpp below the given folders (new files need no CMake edit).
function(tavrel_sources out)
  set(result)
  foreach(folder IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# A static library of the given sources, or an empty interface library while a layer has none yet,
# so the tree builds at every step.
function(tavrel_library name)
  if(ARGN)
    add_library(${name} STATIC ${ARGN})
    target_compile_options(${name} PRIVATE ${TAVREL_WARNINGS})
    set(kind PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(kind INTERFACE)
  endif()
  set(TAVREL_KIND_${name} ${kind} PARENT_SCOPE)
endfunction()
