target_sources(quorlane_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/clock.cpp ${CMAKE_CURRENT_LIST_DIR}/workspaces.cpp)
target_sources(quorlane_logic PRIVATE ${CMAKE_CURRENT_LIST_DIR}/workspace_reply.cpp)
