#include "tools/setup/mail_merge_template.h"

#include "platform/office/documents/docx_document.h"

namespace dorvik::setup {

namespace {

TDocxRun Field(const char* name) {
  TDocxRun run;
  run.text = name;
  run.merge_field = true;
  return run;
}

TDocxRun Text(const char* text) {
  TDocxRun run;
  run.text = text;
  return run;
}

TDocxParagraph Line(std::initializer_list<TDocxRun> runs) {
  TDocxParagraph paragraph;
  paragraph.runs = runs;
  return paragraph;
}

}  // namespace

void WriteStandardMailMergeTemplate(const std::string& path) {
  // Field names as a word processor names the columns of a CSV data source (blanks become
  // underscores); the merge compares names without blanks and underscores.
  TDocxDocument letter = TDocxDocument::CreateBlank();
  letter.AppendParagraph(Line({Field("Salutation"), Text(" "), Field("First_Name"), Text(" "),
                               Field("Surname")}));
  letter.AppendParagraph(Line({Field("Job_Title")}));
  letter.AppendParagraph(Line({Field("Account_Name")}));
  letter.AppendParagraph(Line({Field("Address_1")}));
  letter.AppendParagraph(Line({Field("Address_2")}));
  letter.AppendParagraph(Line({Field("Address_3")}));
  letter.AppendParagraph(Line({Field("City")}));
  letter.AppendParagraph(Line({Field("County"), Text(" "), Field("Postcode")}));
  letter.AppendParagraph(Line({Field("Country")}));
  letter.AppendParagraph(Line({Text("Tel: "), Field("Switchboard")}));
  letter.AppendParagraph(TDocxParagraph());
  letter.AppendParagraph(Line({Text("Our reference: "), Field("Region")}));
  letter.AppendParagraph(TDocxParagraph());
  letter.AppendParagraph(Line({Text("Dear "), Field("Salutation"), Text(" "), Field("Surname"),
                               Text(",")}));
  letter.AppendParagraph(TDocxParagraph());
  letter.AppendParagraph(TDocxParagraph("Write your letter here."));
  letter.AppendParagraph(TDocxParagraph());
  letter.AppendParagraph(TDocxParagraph("Yours sincerely,"));
  letter.SaveToFile(path);
}

}  // namespace dorvik::setup
