# Grid files: the read of a whole grid and the share of its test that every cell is a number.
#   grid_read_bench [--sizes 1,4,16,100] [--keep]
add_executable(grid_read_bench ${CMAKE_CURRENT_SOURCE_DIR}/grid_read_bench.cpp)
target_link_libraries(grid_read_bench PRIVATE hs_framework)
target_include_directories(grid_read_bench PRIVATE ${PROJECT_SOURCE_DIR})
