target_sources(quorlane_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/stats.cpp)
