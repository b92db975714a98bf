# Read by CTest before any test is defined (the top directory's
# TEST_INCLUDE_FILES): with KALVANE_TIMEOUT_SCALE set, every TIMEOUT a test
# is given, also by gtest discovery at test time, is multiplied by it.
# Sanitizer builds run 5-20 times slower; their stages in tools/test.sh set it.
if(DEFINED ENV{KALVANE_TIMEOUT_SCALE})
  function(set_tests_properties)
    set(out "")
    set(scale_next FALSE)
    math(EXPR last "${ARGC} - 1")
    foreach(i RANGE ${last})
      set(arg "${ARGV${i}}")
      if(scale_next)
        math(EXPR arg "${arg} * $ENV{KALVANE_TIMEOUT_SCALE}")
      endif()
      set(scale_next FALSE)
      if(arg STREQUAL "TIMEOUT")
        set(scale_next TRUE)
      endif()
      # Keep list values (LABELS, ENVIRONMENT) one argument each.
      string(REPLACE ";" "\\;" arg "${arg}")
      list(APPEND out "${arg}")
    endforeach()
    _set_tests_properties(${out})
  endfunction()
endif()
