# Workspace source and clock.
quorlane_add_gtest(NAME unit_workspaces_reply LABELS unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/unit/workspaces_reply_test.cpp
  LIBS quorlane_logic)

quorlane_add_gtest(NAME unit_workspaces_clock LABELS unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/unit/workspaces_clock_test.cpp
  LIBS quorlane_core)

quorlane_add_gtest(NAME unit_workspaces_task LABELS unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/unit/workspaces_task_test.cpp
  LIBS quorlane_core quorlane_test_support)

quorlane_add_pytest(NAME e2e_workspaces LABELS e2e SCRIPT ${CMAKE_CURRENT_LIST_DIR}/e2e/workspaces_test.py)
