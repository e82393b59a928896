# Writes OUTPUT: a C++ file that holds each description file of INPUTS (a ';'-list) as text,
# for table_texts.h. Run by the build whenever a description changes.
set(body "")
foreach(input IN LISTS INPUTS)
  file(READ ${input} text)
  get_filename_component(name ${input} NAME)
  string(APPEND body "      {\"${name}\", R\"dorvik_table(${text})dorvik_table\"},\n")
endforeach()
set(content "// Generated from schema/tables/ by embed_tables.cmake; do not edit.
#include \"schema/table_texts.h\"

namespace dorvik {

const std::vector<EmbeddedTableText>& EmbeddedTableTexts() {
  static const std::vector<EmbeddedTableText> texts = {
${body}  };
  return texts;
}

}  // namespace dorvik
")
file(WRITE ${OUTPUT} "${content}")
