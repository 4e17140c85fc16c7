# A whole run of the error-bounds program on a 200-point spectrum, beside one
# refit and the work each trial adds around its refit.
add_executable(error_bounds_bench ${CMAKE_CURRENT_SOURCE_DIR}/error_bounds_bench.cpp)
target_link_libraries(error_bounds_bench PRIVATE error_bounds_lib benchmark::benchmark)
