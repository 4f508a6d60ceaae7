quorlane_add_gtest(NAME unit_tray LABELS unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/unit/tray_logic_test.cpp
  LIBS quorlane_core)

quorlane_add_gtest(NAME dbus_tray LABELS dbus
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dbus/tray_test.cpp
  LIBS quorlane_core quorlane_test_support)
