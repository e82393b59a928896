#pragma once
// The installation's default Word mail-merge template, MailMergeTemplates/Standard 1.docx: a
// short letter whose merge fields are the fourteen columns of the mail merge's data file
// (Account Name, Address 1..3, City, County, Postcode, Country, Region, Switchboard,
// Salutation, First Name, Surname, Job Title).

#include <string>

namespace dorvik::setup {

// The template's folder and file name under a program folder.
inline constexpr char kMailMergeTemplateFolder[] = "MailMergeTemplates/";
inline constexpr char kMailMergeTemplateFile[] = "Standard 1.docx";

// Writes the template to `path` (temporary file and rename, mode 0600). Raises EDocxError when
// it cannot be written.
void WriteStandardMailMergeTemplate(const std::string& path);

}  // namespace dorvik::setup
