quorlane_add_gtest(NAME unit_notifications LABELS unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/unit/notifications_test.cpp
  LIBS quorlane_logic quorlane_runtime quorlane_test_support)
