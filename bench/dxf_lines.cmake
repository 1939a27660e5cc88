# dxf-lines: megabytes of drawing per second and peak memory on generated drawings.
#   dxf_lines_bench [--sizes 20,250] [--keep]
if(TARGET dxf_lines_lib)
  add_executable(dxf_lines_bench ${CMAKE_CURRENT_SOURCE_DIR}/dxf_lines_bench.cpp)
  target_link_libraries(dxf_lines_bench PRIVATE dxf_lines_lib)
  target_include_directories(dxf_lines_bench PRIVATE ${PROJECT_SOURCE_DIR})
endif()
