# The C and C++ files the format check and scripts/format cover: the project's own sources, not
# the build folders inside a checkout nor the layer check's fixture files, which are its data.
function(dorvik_format_files root out)
  set(found)
  foreach(folder alarm bench client engine localserver platform relay schema scripts tools)
    file(GLOB_RECURSE in_folder LIST_DIRECTORIES false "${root}/${folder}/*.cpp"
         "${root}/${folder}/*.h" "${root}/${folder}/*.c")
    list(APPEND found ${in_folder})
  endforeach()
  list(FILTER found EXCLUDE REGEX "/scripts/tests/[a-z_]+_fixture/")
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()
