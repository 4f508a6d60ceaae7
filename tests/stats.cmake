# Statistics collector: text rules, the collector on fixture trees (with a fake
# iw on PATH), the BlueZ query against python-dbusmock on a private system bus,
# and the bar showing real figures.
quorlane_add_gtest(NAME unit_stats_text LABELS unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/unit/stats_text_test.cpp
  LIBS quorlane_logic)

quorlane_add_gtest(NAME unit_stats_collector LABELS unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/unit/stats_collector_test.cpp
  LIBS quorlane_core quorlane_test_support)

quorlane_add_gtest(NAME dbus_stats_bluetooth LABELS dbus
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dbus/stats_bluetooth_test.cpp
  LIBS quorlane_core quorlane_test_support)

quorlane_add_pytest(NAME e2e_stats LABELS e2e SCRIPT ${CMAKE_CURRENT_LIST_DIR}/e2e/stats_test.py)
