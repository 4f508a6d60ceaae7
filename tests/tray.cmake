quorlane_add_gtest(NAME unit_tray LABELS unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/unit/tray_logic_test.cpp
  LIBS quorlane_core)

quorlane_add_gtest(NAME dbus_tray LABELS dbus
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dbus/tray_test.cpp
  LIBS quorlane_core quorlane_test_support)

quorlane_add_pytest(NAME e2e_tray LABELS e2e SCRIPT ${CMAKE_CURRENT_LIST_DIR}/e2e/tray_test.py)
