# Report of the least-squares solver on the standard test problems: per case
# the evaluations, stop reason and final sum of squares beside the published
# counts of the original method.
add_executable(solver_report ${CMAKE_CURRENT_SOURCE_DIR}/solver_report.cpp)
target_link_libraries(solver_report PRIVATE solver_lib)
