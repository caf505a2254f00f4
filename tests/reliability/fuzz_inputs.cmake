# Embeds every kept fuzz input (seed corpus and crash regressions) as bytes
# in a C++ source, so that the replay test needs no access to the source
# tree (under Wine the tree is not on any drive).
#   cmake -DCORPUS_DIR=... -DREGRESSION_DIR=... -DOUTPUT=fuzz_inputs.cc -P fuzz_inputs.cmake
set(body "")
set(table "")
set(index 0)
foreach(dir "${CORPUS_DIR}" "${REGRESSION_DIR}")
  file(GLOB inputs LIST_DIRECTORIES false "${dir}/*")
  list(SORT inputs)
  foreach(input ${inputs})
    get_filename_component(name "${input}" NAME)
    if(name MATCHES "\\.md$")
      continue()
    endif()
    get_filename_component(parent "${dir}" NAME)
    file(READ "${input}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND body "const unsigned char input${index}[] = {${bytes} 0};\n")
    string(APPEND table "  {\"${parent}/${name}\", input${index}, sizeof input${index} - 1},\n")
    math(EXPR index "${index} + 1")
  endforeach()
endforeach()
file(WRITE "${OUTPUT}.new"
  "// Generated from tests/fuzz by fuzz_inputs.cmake.\n"
  "#include \"tests/reliability/fuzz_inputs.h\"\n"
  "namespace {\n${body}}\n"
  "const FuzzInput kFuzzInputs[] = {\n${table}  {nullptr, nullptr, 0}};\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUTPUT}.new" "${OUTPUT}")
