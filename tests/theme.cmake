# The theme library, the generated stylesheet and its reload, and the icons.
quorlane_add_gtest(NAME unit_theme LABELS unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/unit/theme_palette_test.cpp ${CMAKE_CURRENT_LIST_DIR}/unit/theme_text_test.cpp
  LIBS quorlane_core quorlane_test_support)

quorlane_add_gtest(NAME gui_theme LABELS gui GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gui/theme_test.cpp
  LIBS quorlane_core quorlane_test_support)

quorlane_add_pytest(NAME e2e_theme LABELS e2e SCRIPT ${CMAKE_CURRENT_LIST_DIR}/e2e/theme_test.py)
