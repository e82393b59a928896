# Writes OUTPUT: a C++ file that holds each description file of INPUTS (a ';'-list) as text,
# for schema_texts.h. Run by the build whenever a description changes.
set(body "")
foreach(input IN LISTS INPUTS)
  file(READ ${input} text)
  get_filename_component(name ${input} NAME)
  string(APPEND body "      {\"${name}\", R\"dorvik_table(${text})dorvik_table\"},\n")
endforeach()
set(content "// Generated from tools/setup/tables/ by embed_tables.cmake; do not edit.
#include \"tools/setup/schema_texts.h\"

namespace dorvik::setup {

const std::vector<EmbeddedTableText>& EmbeddedTableTexts() {
  static const std::vector<EmbeddedTableText> texts = {
${body}  };
  return texts;
}

}  // namespace dorvik::setup
")
file(WRITE ${OUTPUT} "${content}")
