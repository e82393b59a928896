#pragma once
// The description files of schema/tables/, compiled into the library by the build
// (embed_tables.cmake writes the definition). Internal to the schema library.

#include <string_view>
#include <vector>

namespace dorvik {

struct EmbeddedTableText {
  std::string_view source;  // the file's name, for messages
  std::string_view text;
};

const std::vector<EmbeddedTableText>& EmbeddedTableTexts();

}  // namespace dorvik
