# Warnings for every target of the project (program, engine, tests,
# benchmarks, tools); the toolkit's and other libraries' headers come in as
# system headers and stay quiet. KALVANE_WERROR turns the warnings into
# errors: CI builds with it (tools/test.sh), a user's build does not, so a
# newer compiler's new warning never stops someone building a release.
include_guard(GLOBAL)
option(KALVANE_WERROR "Treat compiler warnings in Kalvane's own code as errors" OFF)
set(KALVANE_WARNING_FLAGS -Wall -Wextra -Wshadow)
if(KALVANE_WERROR)
  list(APPEND KALVANE_WARNING_FLAGS -Werror)
endif()
add_compile_options(${KALVANE_WARNING_FLAGS})
