# tonvell_add_test(NAME <binary> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
#
# Labels used by the scripts:
#   threads  - exercises threads; also run under ThreadSanitizer
#   pulse    - needs the private PulseAudio server started by scripts/with-test-pulse.sh;
#              such tests also take the resource lock test_pulse_server
#   pipewire - (with pulse) also passes on the private PipeWire server of
#              scripts/with-test-pipewire.sh, where scripts/test.sh runs `ctest -L pipewire` again;
#              such a test sees TONVELL_TEST_PIPEWIRE=1 there and judges sound by correlation and
#              latency, not bit for bit; it also takes the resource lock test_pipewire_server
#   display  - needs Qt (runs with QT_QPA_PLATFORM=offscreen)
#   unit     - the default: none of the others
function(tonvell_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${T_NAME}_TESTS)

  # gtest_discover_tests writes its PROPERTIES unquoted, which flattens list values (two labels
  # become a label and a property name). The properties are therefore set by a script that runs
  # after the discovery's own include file.
  set(props "LABELS \"${T_LABELS}\" TIMEOUT 300 ENVIRONMENT \"QT_QPA_PLATFORM=offscreen\"")
  if("pulse" IN_LIST T_LABELS)
    # Tests on the shared test sound server play into and record from the same sinks: one at a time.
    if("pipewire" IN_LIST T_LABELS)
      string(APPEND props " RESOURCE_LOCK \"test_pulse_server;test_pipewire_server\"")
    else()
      string(APPEND props " RESOURCE_LOCK test_pulse_server")
    endif()
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_properties.cmake)
  file(WRITE ${script}
    "if(${T_NAME}_TESTS)\n  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES ${props})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
