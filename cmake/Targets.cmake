# The five kinds of target. Each takes SOURCES and LINK.

# orvik_library(name [SHARED|MODULE] SOURCES ... LINK ...)
# Static unless told otherwise. Shared libraries and plug-ins are deliverables and are installed, the plug-ins
# apart, since programs load them by path.
set(ORVIK_INSTALL_PLUGINDIR ${CMAKE_INSTALL_LIBDIR}/orvik)
function(orvik_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SHARED;MODULE" "" "SOURCES;LINK")
  if(arg_SHARED)
    add_library(${name} SHARED ${arg_SOURCES})
  elseif(arg_MODULE)
    add_library(${name} MODULE ${arg_SOURCES})
  else()
    add_library(${name} STATIC ${arg_SOURCES})
  endif()
  target_link_libraries(${name} PUBLIC ${arg_LINK})
  if(arg_SHARED)
    install(TARGETS ${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  elseif(arg_MODULE)
    install(TARGETS ${name} LIBRARY DESTINATION ${ORVIK_INSTALL_PLUGINDIR})
  endif()
  if(arg_SHARED OR arg_MODULE)
    add_dependencies(device ${name})
  endif()
endfunction()

# orvik_program(name SOURCES ... LINK ...): an installed program.
function(orvik_program name)
  orvik_test_aid(${ARGV})
  install(TARGETS ${name})
  add_dependencies(device ${name})
endfunction()

# orvik_test_aid(name [SHARED|MODULE] SOURCES ... LINK ...)
# A stand-in, driver or preload library that scenarios use. Never installed.
function(orvik_test_aid name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SHARED;MODULE" "" "SOURCES;LINK")
  if(arg_SHARED)
    add_library(${name} SHARED ${arg_SOURCES})
  elseif(arg_MODULE)
    add_library(${name} MODULE ${arg_SOURCES})
  else()
    add_executable(${name} ${arg_SOURCES})
    _orvik_show_glib_locks(${name})
  endif()
  target_link_libraries(${name} PRIVATE ${arg_LINK})
endfunction()

# Under ThreadSanitizer an executable gets the definitions that show it GLib's locks.
function(_orvik_show_glib_locks name)
  if(ORVIK_SANITIZE MATCHES thread)
    target_link_libraries(${name} PRIVATE glib-locks)
    target_link_options(${name} PRIVATE LINKER:--export-dynamic-symbol=g_mutex_*,--export-dynamic-symbol=g_cond_wait*)
  endif()
endfunction()

# Registers a test program with CTest, labelled with the top-level tree that defines it.
function(_orvik_register_test name)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/unit)
  file(RELATIVE_PATH directory ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" tree ${directory})
  add_test(NAME ${name} COMMAND ${name} ${ARGN})
  # As the scenarios run programs: GLib's slice allocator passes memory between threads' caches behind locks
  # that ThreadSanitizer cannot see.
  set_tests_properties(${name} PROPERTIES LABELS ${tree} TIMEOUT 600 ENVIRONMENT G_SLICE=always-malloc)
endfunction()

# orvik_unit_test(name SOURCES ... LINK ...): a GoogleTest program in build/unit.
function(orvik_unit_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINK")
  add_executable(${name} ${arg_SOURCES})
  _orvik_show_glib_locks(${name})
  target_link_libraries(${name} PRIVATE ${arg_LINK} PkgConfig::gtest)
  if(NOT ORVIK_SANITIZE)
    # Optimising test bodies costs far more build time than it saves.
    target_compile_options(${name} PRIVATE -O0 -U_FORTIFY_SOURCE)
  endif()
  _orvik_register_test(${name} --gtest_brief=1)
endfunction()

# orvik_fuzzer(name SOURCES ... LINK ...): defines LLVMFuzzerTestOneInput; its seeds are in corpus/<name>
# beside the calling CMakeLists.txt. Without ORVIK_FUZZ it is an ordinary test that replays the seeds.
function(orvik_fuzzer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINK")
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LINK})
  if(ORVIK_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    _orvik_register_test(${name} -max_total_time=${ORVIK_FUZZ_SECONDS} -close_fd_mask=3
                         ${PROJECT_BINARY_DIR}/found/${name} ${corpus})
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/found/${name})
  else()
    target_link_libraries(${name} PRIVATE fuzz-replay)
    _orvik_register_test(${name} ${corpus})
  endif()
  set_property(TEST ${name} APPEND PROPERTY LABELS fuzz)
  add_dependencies(fuzzers ${name})
endfunction()

set(ORVIK_FUZZ_SECONDS 60 CACHE STRING "How long CTest runs each fuzzer")
add_custom_target(fuzzers)
# What ./run needs: every deliverable, and the platform stand-in.
add_custom_target(device)
add_library(fuzz-replay STATIC EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/tests/fuzz_replay.cpp)
if(ORVIK_SANITIZE MATCHES thread)
  add_library(glib-locks OBJECT ${PROJECT_SOURCE_DIR}/tests/sanitizers/glib_locks.cpp)
  target_link_libraries(glib-locks PRIVATE PkgConfig::glib ${CMAKE_DL_LIBS})
endif()
