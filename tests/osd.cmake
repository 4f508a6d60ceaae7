quorlane_add_gtest(NAME unit_osd_parse LABELS unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/unit/osd_parse_test.cpp
  LIBS quorlane_logic)

quorlane_add_gtest(NAME unit_osd_watchers LABELS unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/unit/osd_watchers_test.cpp
  LIBS quorlane_core quorlane_test_support)

quorlane_add_gtest(NAME gui_osd_window LABELS gui GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gui/osd_window_test.cpp
  LIBS quorlane_core quorlane_test_support)

quorlane_add_pytest(NAME e2e_osd LABELS e2e SCRIPT ${CMAKE_CURRENT_LIST_DIR}/e2e/osd_test.py)
