# cell-probe: cells per second and peak memory of whole batch runs over eight layers.
#   cell_probe_bench [--sizes 1,4,16] [--keep]
if(TARGET cell_probe_lib)
  add_executable(cell_probe_bench ${CMAKE_CURRENT_SOURCE_DIR}/cell_probe_bench.cpp)
  target_link_libraries(cell_probe_bench PRIVATE cell_probe_lib)
  target_compile_definitions(cell_probe_bench PRIVATE HS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
