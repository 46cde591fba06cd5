# tonvell_add_test(NAME <binary> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [OWN_SERVER])
#
# The one way a test binary is made: it links GoogleTest (with gmock and gtest_main) and the shared
# test support (tests/support: tonvell_test_support), and its cases are discovered one by one with
# their names as written (NO_PRETTY_VALUES: a parameterised case is named by its row's name field).
#
# Labels used by the scripts:
#   threads  - exercises threads; also run under ThreadSanitizer
#   pulse    - needs the private PulseAudio server started by scripts/with-test-pulse.sh;
#              such tests also take the resource lock test_pulse_server
#   pipewire - (with pulse) also passes on the private PipeWire server of
#              scripts/with-test-pipewire.sh, where scripts/test.sh runs `ctest -L pipewire` again;
#              such a test sees TONVELL_TEST_PIPEWIRE=1 there and judges sound by correlation and
#              latency, not bit for bit; it also takes the resource lock test_pipewire_server
#   pipewire-native - needs the private PipeWire of scripts/with-test-pipewire.sh in its native mode
#              (TONVELL_TEST_PIPEWIRE_PULSE=0: no pipewire-pulse; null sinks src and dst, src the
#              default source, dst the default sink; the daemon started again when killed), where
#              scripts/test.sh runs `ctest -L pipewire-native`; such tests take the resource lock
#              test_pipewire_native_server
#   display  - needs Qt (runs with QT_QPA_PLATFORM=offscreen)
#   unit     - the default: none of the others
#
# OWN_SERVER (with pulse): the tests stop or kill their sound server, so each runs against a private
# server of its own (scripts/with-own-test-pulse.sh), never the shared one, and takes no lock.

# tonvell_thread_test_target(<target>): a test binary whose tests carry the label threads. Those
# made by tonvell_add_test are recorded by it; a test added by hand (add_test) names its binary here.
# The target thread_tests (see the top CMakeLists) builds all of them and nothing else: the
# ThreadSanitizer build runs only these tests.
function(tonvell_thread_test_target target)
  set_property(GLOBAL APPEND PROPERTY TONVELL_THREAD_TEST_TARGETS ${target})
endfunction()

function(tonvell_add_test)
  cmake_parse_arguments(T "OWN_SERVER" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  if("threads" IN_LIST T_LABELS)
    tonvell_thread_test_target(${T_NAME})
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tonvell_test_support GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(T_OWN_SERVER)
    # gtest_discover_tests lists and runs the cases through this wrapper.
    set_property(TARGET ${T_NAME} PROPERTY CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/with-own-test-pulse.sh)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    TEST_LIST ${T_NAME}_TESTS)

  # gtest_discover_tests writes its PROPERTIES unquoted, which flattens list values (two labels
  # become a label and a property name). The properties are therefore set by a script that runs
  # after the discovery's own include file.
  set(props "LABELS \"${T_LABELS}\" TIMEOUT 300 ENVIRONMENT \"QT_QPA_PLATFORM=offscreen\"")
  if("pulse" IN_LIST T_LABELS AND NOT T_OWN_SERVER)
    # Tests on the shared test sound server play into and record from the same sinks: one at a time.
    if("pipewire" IN_LIST T_LABELS)
      string(APPEND props " RESOURCE_LOCK \"test_pulse_server;test_pipewire_server\"")
    else()
      string(APPEND props " RESOURCE_LOCK test_pulse_server")
    endif()
  elseif("pipewire" IN_LIST T_LABELS)
    # A test of the PipeWire backend alone: its own lock on the shared private PipeWire.
    string(APPEND props " RESOURCE_LOCK test_pipewire_server")
  endif()
  if("pipewire-native" IN_LIST T_LABELS)
    # Tests on the shared native PipeWire change its defaults, make nodes and kill the daemon: one at a time.
    string(APPEND props " RESOURCE_LOCK test_pipewire_native_server")
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_properties.cmake)
  file(WRITE ${script}
    "if(${T_NAME}_TESTS)\n  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES ${props})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
