# One static core library per subsystem, built from the subsystem folder's
# top-level sources. The core never sees Qt: nothing here links a Qt target.
function(korvel_core_library subsystem)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/src/${subsystem}/*.cpp)
  set(target korvel_${subsystem})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPENDS} fmt::fmt)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPENDS} fmt::fmt)
  endif()
endfunction()

# One GoogleTest executable per test folder (core tests, no Qt).
# Each test executable keeps its preferences and run log in a folder of its
# own under the build, so the suite never reads or writes the user's files and
# tests running side by side never meet in one preferences file.
function(korvel_test_home name)
  set(home ${CMAKE_BINARY_DIR}/test-home/${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
    "XDG_CONFIG_HOME=${home}/config;XDG_STATE_HOME=${home}/state;${ARGN}")
endfunction()

function(korvel_gtest name folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} korvel_test_support GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    KORVEL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/${folder}/data")
  add_test(NAME ${name} COMMAND ${name})
  korvel_test_home(${name})
endfunction()

# One Qt Test executable per source file in a ui test folder.
function(korvel_qtest folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  foreach(src ${sources})
    get_filename_component(base ${src} NAME_WE)
    string(REPLACE "/" "_" prefix ${folder})
    set(name ${prefix}_${base})
    add_executable(${name} ${src})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE korvel_app korvel_test_support Qt6::Test)
    target_compile_definitions(${name} PRIVATE
      KORVEL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/${folder}/data")
    add_test(NAME ${name} COMMAND ${name})
    korvel_test_home(${name} "QT_QPA_PLATFORM=offscreen")
  endforeach()
endfunction()
