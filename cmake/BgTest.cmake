# _bg_test_files(): in the calling function, _tests (the folder's test_*.cpp), _support (its
# other .cpp files), _rel (the folder below tests/) and _prefix (_rel with "_" for "/").
macro(_bg_test_files)
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  file(GLOB _support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(REMOVE_ITEM _support ${_tests})
  file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" _prefix "${_rel}")
endmacro()

# bg_add_tests(LIBS lib...): one GoogleTest executable per test_*.cpp in the calling folder.
# Shared fixtures of a folder go in files not named test_*.cpp and are linked into each.
function(bg_add_tests)
  cmake_parse_arguments(BG "" "" "LIBS" ${ARGN})
  _bg_test_files()
  foreach(t IN LISTS _tests)
    get_filename_component(_name ${t} NAME_WE)
    set(_exe ${_prefix}_${_name})
    add_executable(${_exe} ${t} ${_support})
    target_link_libraries(${_exe} PRIVATE ${BG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
    target_compile_definitions(${_exe} PRIVATE BG_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
    gtest_discover_tests(${_exe} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${_rel}/" DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()

# bg_add_qt_tests(LIBS lib...): one QtTest executable per test_*.cpp in the calling folder, each
# run by ctest on a private Xvfb of its own (tests/support/qt/run-on-xvfb.sh). Shared files of a
# folder go in files not named test_*.cpp and are linked into each.
function(bg_add_qt_tests)
  cmake_parse_arguments(BG "" "" "LIBS" ${ARGN})
  _bg_test_files()
  foreach(t IN LISTS _tests)
    get_filename_component(_name ${t} NAME_WE)
    set(_exe ${_prefix}_${_name})
    add_executable(${_exe} ${t} ${_support})
    set_target_properties(${_exe} PROPERTIES AUTOMOC ON)
    target_link_libraries(${_exe} PRIVATE ${BG_LIBS} test_support_qt Qt6::Test Threads::Threads)
    target_compile_definitions(${_exe} PRIVATE BG_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
    add_test(NAME ${_rel}/${_name}
             COMMAND ${PROJECT_SOURCE_DIR}/tests/support/qt/run-on-xvfb.sh $<TARGET_FILE:${_exe}>)
    set_tests_properties(${_rel}/${_name} PROPERTIES TIMEOUT 600)
  endforeach()
endfunction()
