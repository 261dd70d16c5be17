# Widgets need a QApplication, so this benchmark brings its own main.
add_executable(bench_rowviews ${CMAKE_CURRENT_LIST_DIR}/RowViewsBench.cpp)
target_link_libraries(bench_rowviews PRIVATE lumenfly_rowviews Qt6::Widgets benchmark::benchmark)
add_dependencies(benchmarks bench_rowviews)
