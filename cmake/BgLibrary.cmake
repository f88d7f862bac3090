# bg_add_library(name LIBS lib...): the folder's *.cpp files as one static library; a folder
# with headers only becomes an interface library, so dependants can link it either way.
function(bg_add_library name)
  cmake_parse_arguments(BG "" "" "LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_src)
    add_library(${name} STATIC ${_src})
    target_link_libraries(${name} PUBLIC ${BG_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${BG_LIBS})
  endif()
endfunction()
