quorlane_add_gtest(NAME unit_notifications LABELS unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/unit/notifications_test.cpp
  LIBS quorlane_logic quorlane_runtime quorlane_test_support)

quorlane_add_gtest(NAME dbus_notifications LABELS dbus
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dbus/notifications_service_test.cpp
  LIBS quorlane_core quorlane_test_support)

quorlane_add_gtest(NAME gui_notifications LABELS gui GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gui/notifications_popup_test.cpp
  LIBS quorlane_core quorlane_test_support)

quorlane_add_pytest(NAME e2e_notifications LABELS e2e SCRIPT ${CMAKE_CURRENT_LIST_DIR}/e2e/notifications_test.py)
