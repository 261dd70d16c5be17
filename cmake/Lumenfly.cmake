# lumenfly_library(<target> [DEPS ...] [PRIVATE_DEPS ...] [SUBDIRS ...] [EXCLUDE ...]): one static library
# from every .cpp of the calling folder and of the sub-folders named in SUBDIRS, but the files EXCLUDE names. DEPS show in its
# headers; PRIVATE_DEPS only in its sources. What a folder may use at all is checked by the
# layout test (tests/layout).
function(lumenfly_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;SUBDIRS;EXCLUDE" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(dir IN LISTS ARG_SUBDIRS)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  if(ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${ARG_EXCLUDE})
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# lumenfly_tests(<target> LABELS ... DEPS ... [ENVIRONMENT ...] [SERIAL ...] [EXCLUDE ...]): one GoogleTest
# executable from every .cpp of the calling folder, each test registered with CTest under the given
# labels. The tests SERIAL names (GoogleTest filters) run alone, as they load the whole machine.
# EXCLUDE names sources of the folder that another executable builds.
function(lumenfly_tests target)
  cmake_parse_arguments(ARG "" "" "LABELS;DEPS;ENVIRONMENT;SERIAL;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${ARG_EXCLUDE})
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} lumenfly_test_support GTest::gtest GTest::gmock)
  string(JOIN ":" serial ${ARG_SERIAL})
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_FILTER "-${serial}"
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${LUMENFLY_TEST_TIMEOUT}
               ENVIRONMENT "${ARG_ENVIRONMENT}")
  if(ARG_SERIAL)
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_FILTER "${serial}"
      PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${LUMENFLY_TEST_TIMEOUT} RUN_SERIAL TRUE
                 ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
endfunction()

# lumenfly_instrument_for_fuzzing(<folder>): libFuzzer's coverage and the sanitizers on every target
# the folder and its sub-folders build; whatever links one of them gets the sanitizers' runtime.
function(lumenfly_instrument_for_fuzzing folder)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
      target_link_options(${target} PUBLIC -fsanitize=address,undefined)
    endif()
  endforeach()
  get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS folders)
    lumenfly_instrument_for_fuzzing(${subfolder})
  endforeach()
endfunction()

# lumenfly_fix_clone_for_thread_sanitizer(<folder>): every program the folder and its sub-folders
# build gets tools/tsan/SharedMemoryClone.cpp, which keeps Qt's way of starting processes from
# blinding ThreadSanitizer (the file says how).
function(lumenfly_fix_clone_for_thread_sanitizer folder)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tools/tsan/SharedMemoryClone.cpp)
    endif()
  endforeach()
  get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS folders)
    lumenfly_fix_clone_for_thread_sanitizer(${subfolder})
  endforeach()
endfunction()

# lumenfly_export_to_modules(<target>): the program shows the application's own symbols to the
# modules it loads (the widget engine), which take them from it instead of bringing copies.
function(lumenfly_export_to_modules target)
  target_link_options(${target} PRIVATE "LINKER:--dynamic-list=${PROJECT_SOURCE_DIR}/cmake/ModuleExports.list")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/ModuleExports.list)
  if(LUMENFLY_WEB_WIDGETS)
    add_dependencies(${target} lumenfly-widget-engine)
  endif()
endfunction()
