# tonvell_add_test(NAME <binary> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
#
# Labels used by the scripts:
#   threads  - exercises threads; also run under ThreadSanitizer
#   pulse    - needs the private PulseAudio server started by scripts/with-test-pulse.sh
#   unit     - the default: none of the others
#   display  - needs Qt (runs with QT_QPA_PLATFORM=offscreen)
function(tonvell_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  # Tests on the shared test sound server play into and record from the same sinks: one at a time.
  set(lock "")
  if("pulse" IN_LIST T_LABELS)
    set(lock RESOURCE_LOCK test_pulse_server)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${lock})
endfunction()
