# A suite whose tool is missing is left out with a warning; with KN_REQUIRE_TEST_DEPS (on in the
# presets) the configure stops instead, so that no suite vanishes from a run unnoticed.
option(KN_REQUIRE_TEST_DEPS "Stop the configure when a tool a test suite needs is missing" OFF)

function(kn_missing_test_dependency text)
  if(KN_REQUIRE_TEST_DEPS)
    # Every missing tool is listed before the configure fails.
    message(SEND_ERROR "${text}; install what is missing (scripts/install-deps.sh) or configure "
      "with -DKN_REQUIRE_TEST_DEPS=OFF")
  else()
    message(WARNING "${text}")
  endif()
endfunction()
