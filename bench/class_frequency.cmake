# class-frequency: cells per second and bytes per cell of whole batch runs, with and without
# a FilterGrid, on synthetic DEMs and Jacksboro.
#   class_frequency_bench [--sizes 1,4,16,100] [--repeat 3] [--keep]
if(TARGET class_frequency_lib)
  add_executable(class_frequency_bench ${CMAKE_CURRENT_SOURCE_DIR}/class_frequency_bench.cpp)
  target_link_libraries(class_frequency_bench PRIVATE class_frequency_lib)
  target_compile_definitions(class_frequency_bench PRIVATE HS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
