# The abuse and fault matrix: the real program against misbehaving peers,
# inputs and buses. Heavy, so e2e only (the plain build of scripts/test); an
# ASan build runs them the same way with its leak suppressions.
foreach(case dbus flood hypr process bus files)
  quorlane_add_pytest(NAME e2e_abuse_${case} LABELS e2e SCRIPT ${CMAKE_CURRENT_LIST_DIR}/e2e/abuse_${case}_test.py)
  if(QUORLANE_TEST_ENVIRONMENT)
    set_property(TEST e2e_abuse_${case} APPEND PROPERTY ENVIRONMENT ${QUORLANE_TEST_ENVIRONMENT})
  endif()
endforeach()
