# bg_add_library(name): the folder's *.cpp files as one static library, linked against the
# libraries its row of cmake/Layers.cmake names; a folder with headers only becomes an interface
# library, so dependants can link it either way.
function(bg_add_library name)
  if(NOT DEFINED BG_LINKS_${name})
    message(FATAL_ERROR "${name} has no row in cmake/Layers.cmake")
  endif()
  set(BG_LIBS ${BG_LINKS_${name}})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_src)
    add_library(${name} STATIC ${_src})
    target_link_libraries(${name} PUBLIC ${BG_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${BG_LIBS})
  endif()
endfunction()
