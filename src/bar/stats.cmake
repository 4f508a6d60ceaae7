target_sources(quorlane_logic PRIVATE ${CMAKE_CURRENT_LIST_DIR}/stats_text.cpp)
target_sources(quorlane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/bluetooth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stats_collector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wifi.cpp
)
