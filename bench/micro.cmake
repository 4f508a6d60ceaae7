# Micro-benchmarks built with the program's own tree (never tests): they
# call its libraries directly. Built into BUILD_DIR/bench/.

# The watchers' idle cost (run by bench/osd_idle_cpu.py).
add_executable(bench_osd_watchers_idle ${CMAKE_CURRENT_LIST_DIR}/osd_watchers_idle.cpp)
target_link_libraries(bench_osd_watchers_idle PRIVATE quorlane_core quorlane_warnings)

# The time of one statistics collection (Google Benchmark, when installed).
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_stats ${CMAKE_CURRENT_LIST_DIR}/stats_bench.cpp)
  target_link_libraries(bench_stats PRIVATE quorlane_core benchmark::benchmark quorlane_warnings)
endif()

set_target_properties(bench_osd_watchers_idle PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
if(TARGET bench_stats)
  set_target_properties(bench_stats PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endif()

# Main-thread time to show one card of a hostile text, under a private
# headless sway (bench/README.md, "Hostile texts").
add_executable(bench_hostile_texts ${CMAKE_CURRENT_LIST_DIR}/hostile_texts.cpp)
target_link_libraries(bench_hostile_texts PRIVATE quorlane_core quorlane_test_support quorlane_warnings)
set_target_properties(bench_hostile_texts PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
