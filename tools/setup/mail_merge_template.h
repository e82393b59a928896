#pragma once
// The installation's Word merge templates. MailMergeTemplates/Standard 1.docx: a short letter
// whose merge fields are the fourteen columns of the mail merge's data file (Account Name,
// Address 1..3, City, County, Postcode, Country, Region, Switchboard, Salutation, First Name,
// Surname, Job Title). And the three example templates of the Word quotation: the main
// quotation (the columns of Quote.csv and the product placeholder), the product table (one
// table row of a quotation line's fields, merged once per line) and the ending notes.

#include <string>
#include <vector>

namespace dorvik::setup {

// The template's folder and file name under a program folder.
inline constexpr char kMailMergeTemplateFolder[] = "MailMergeTemplates/";
inline constexpr char kMailMergeTemplateFile[] = "Standard 1.docx";

// Writes the template to `path` (temporary file and rename, mode 0600). Raises EDocxError when
// it cannot be written.
void WriteStandardMailMergeTemplate(const std::string& path);

// One example template of the Word quotation: its folder (relative to the program folder, with
// a trailing '/'), its file name, and what writes it (temporary file and rename, mode 0600;
// EDocxError when it cannot be written).
struct ExampleQuoteTemplate {
  const char* folder;
  const char* file_name;
  void (*write)(const std::string& path);
};

// The main quotation, the product table and the ending notes, in that order.
const std::vector<ExampleQuoteTemplate>& ExampleQuoteTemplates();

}  // namespace dorvik::setup
