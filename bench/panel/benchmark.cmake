# Widgets need a QApplication, so this benchmark brings its own main.
add_executable(bench_panel ${CMAKE_CURRENT_LIST_DIR}/PanelBench.cpp)
target_link_libraries(bench_panel PRIVATE panel_demo_world benchmark::benchmark)
add_dependencies(benchmarks bench_panel)
