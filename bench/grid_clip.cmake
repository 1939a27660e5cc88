# grid-clip: mask cells per second and peak memory of a batch run on a 16 M-cell mask.
#   grid_clip_bench [--side 4000] [--keep]
if(TARGET grid_clip_lib)
  add_executable(grid_clip_bench ${CMAKE_CURRENT_SOURCE_DIR}/grid_clip_bench.cpp)
  target_link_libraries(grid_clip_bench PRIVATE grid_clip_lib)
  target_include_directories(grid_clip_bench PRIVATE ${PROJECT_SOURCE_DIR})
endif()
