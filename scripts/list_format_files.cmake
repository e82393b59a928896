# Prints the files the format check covers, one a line (for scripts/format).
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/format_files.cmake")
dorvik_format_files("${ROOT}" files)
foreach(file IN LISTS files)
  message("${file}")
endforeach()
