// The visit report's merge file, its statement, and the document made from a template and
// refreshed from a rewritten merge file, checked by the file's bytes and the document's fields.
#include "client/sales/visits/visit_report_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/office/documents/office_conversion.h"
#include "platform/os/files.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Works in a temporary folder that is made anew for each test, so the helpers can use fixed file
// names without one test seeing another's files. Values become the text of VisitReport.csv, a Word
// template is merged with that file, and the merge fields of the result are read back and
// compared. Each MergeFile call rewrites the same path, so a document made earlier shows its old
// values until it is refreshed. The helpers build their paths on folder_, which SetUp fills before
// a test body runs.
class VisitReportFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string;
    // afterwards it holds the name of the folder that was created.
    std::string pattern = (fs::temp_directory_path() / "visit-report-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // The slash at the end lets the tests append bare file names.
    folder_ = pattern + "/";
  }
  // Runs after a failed assertion too, so the folder goes together with whatever the test left in
  // it.
  void TearDown() override { fs::remove_all(folder_); }

  // A merge file of one record with these title and account name.
  std::string MergeFile(const std::string& title, const std::string& account) {
    // Sized to the full column count, so the columns that are not set below stay empty strings.
    // Index 0 is Title and index 3 is Account Name, as in the header's order.
    std::vector<std::string> values(kVisitReportMergeColumns);
    values[0] = title;
    values[3] = account;
    const std::string path = folder_ + "VisitReport.csv";
    // Overwrites the file of an earlier call, so a test with two records has to use the first
    // before it asks for the second.
    WriteFileReplacing(path, VisitReportMergeFileText(values));
    return path;
  }

  // A template whose body holds «Account Name» and «Title» as merge fields and a typed line.
  std::string Template(const std::string& name) {
    TDocxDocument document = TDocxDocument::CreateBlank();
    TDocxParagraph paragraph;
    // The fields stand in the opposite order to their columns, where Title comes first. A correct
    // result therefore shows that fields are matched by name and not by position.
    for (const char* field : {"Account Name", "Title"}) {
      TDocxRun run;
      run.text = field;
      run.merge_field = true;
      paragraph.runs.push_back(run);
      TDocxRun blank;
      blank.text = " / ";
      paragraph.runs.push_back(blank);
    }
    document.AppendParagraph(paragraph);
    // Plain text outside the fields, there so that a refresh can be seen to leave it in place.
    document.AppendParagraph(TDocxParagraph("Notes of the visit"));
    const std::string path = folder_ + name;
    document.SaveToFile(path);
    return path;
  }

  std::string folder_;
};

// The commas, the CR LF pair and the lone line feed in these values would break a format of one
// line per record with unquoted commas.
TEST_F(VisitReportFilesTest, TheMergeFileHasTwoLinesOfNineteenValuesWithoutCommasOrLineBreaks) {
  const std::vector<std::string> values = {"Visit, first",
                                           "Ada Lovelace",
                                           "14/03/2026",
                                           "Smith, Jones & Co",
                                           "1 High St,\r\nEast",
                                           "",
                                           "",
                                           "Leeds",
                                           "",
                                           "LS1 1AA",
                                           "UK",
                                           "North",
                                           "",
                                           "0113 1234",
                                           "Dr",
                                           "Ann\nMarie",
                                           "Lee",
                                           "Buyer",
                                           "ann@example.com"};
  const std::string text = VisitReportMergeFileText(values);
  // Each comma, CR and LF turns into one blank of its own: "1 High St,\r\nEast" gets three blanks
  // before East, and "Visit, first" gets two. Empty values leave their commas standing, hence the
  // three commas between East and Leeds.
  EXPECT_EQ(text,
            std::string(kVisitReportMergeHeader) + "\r\n" +
                "Visit  first,Ada Lovelace,14/03/2026,Smith  Jones & Co,1 High St   East,,,Leeds,,"
                "LS1 1AA,UK,North,,0113 1234,Dr,Ann Marie,Lee,Buyer,ann@example.com\r\n");
  // Spelled out here because the comparison above builds its expected text from the same constant
  // and would pass with any header.
  EXPECT_EQ(std::string(kVisitReportMergeHeader),
            "Title,Entered By,Date Entered,Account Name,Address 1,Address 2,Address 3,City,County,"
            "Postcode,Country,Region,Fax,Switchboard,Salutation,First Name,Surname,Job Title,"
            "EMail");
  // Fewer values: the line still has 19 (the rest empty); more: only 19.
  for (const std::size_t count : {std::size_t{3}, std::size_t{25}}) {
    // Skips the header and the two characters of its line end, leaving only the record's line.
    const std::string line = VisitReportMergeFileText(std::vector<std::string>(count, "x"))
                                 .substr(std::string(kVisitReportMergeHeader).size() + 2);
    // Nineteen values need 18 separators. With three values the line is x,x,x followed by 16 empty
    // values: 2 commas and 16 more.
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 18) << count;
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
  }
}

// With a contact number the statement starts from the contact and reaches the account through the
// join, so the account number "A1" does not appear in it. A quote inside a number is doubled: C'1
// becomes 'C''1'.
TEST_F(VisitReportFilesTest, TheStatementQuotesItsNumbersAndLeavesTheContactOutWithoutOne) {
  EXPECT_EQ(VisitReportMergeDataSql("A1", "C'1"),
            "Select C.Salutation,C.FirstName,C.Surname,C.JobTitle,C.EMail,A.AccountName,A.Address1,"
            "A.Address2,A.Address3,A.City,A.County,A.Postcode,A.Country,A.Switchboard,A.Fax,"
            "A.Region From Contacts C Join Accounts A On C.AccountNo = A.AccountNo Where "
            "C.ContactNo = 'C''1'");
  // An empty contact number leaves out the contact columns and the join, and the account number
  // becomes the condition.
  EXPECT_EQ(VisitReportMergeDataSql("O'Hara 1", ""),
            "Select A.AccountName,A.Address1,A.Address2,A.Address3,A.City,A.County,A.Postcode,"
            "A.Country,A.Switchboard,A.Fax,A.Region From Accounts A Where A.AccountNo = "
            "'O''Hara 1'");
}

TEST_F(VisitReportFilesTest, ATemplatesFieldsShowTheRecordAndARefreshShowsTheNewOne) {
  const std::string templ = Template("Visit Template.docx");
  // Taken before the merge, to be compared with the file afterwards.
  const std::string before = ReadFileBytes(templ);
  TDocxDocument made = MakeVisitReportDocument(templ, MergeFile("Visit A", "Alder Foods"));
  EXPECT_EQ(ReadFileBytes(templ), before) << "the template stays as it was";
  std::vector<std::string> shown;
  for (const TMergeFieldInfo& field : made.MergeFields()) shown.push_back(field.shown);
  EXPECT_THAT(shown, ElementsAre("Alder Foods", "Visit A"));
  const std::string document = folder_ + "Visit Report.docx";
  made.SaveToFile(document);

  // Another report's values in the merge file: the fields follow, the typed text stays.
  ASSERT_TRUE(RefreshVisitReportDocument(document, MergeFile("Visit B", "Birch Mills")));
  // Loaded again from disk, so the checks see what the refresh wrote and not the document still
  // held in memory.
  const TDocxDocument refreshed = TDocxDocument::FromFile(document);
  shown.clear();
  for (const TMergeFieldInfo& field : refreshed.MergeFields()) {
    EXPECT_TRUE(field.filled);
    shown.push_back(field.shown);
  }
  EXPECT_THAT(shown, ElementsAre("Birch Mills", "Visit B"));
  EXPECT_NE(refreshed.PlainText().find("Notes of the visit"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(document.c_str(), &info), 0);
  // The refreshed file can be read and written by its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600);

  // An old .doc (any other bytes) and a missing file are left alone.
  const std::string old_doc = folder_ + "old.docx";
  // The name ends in .docx but the bytes are not a Word package, so the refusal has to come from
  // the content. The length of 15 is the four leading bytes plus the eleven characters after them.
  WriteFileReplacing(old_doc, std::string("\xD0\xCF\x11\xE0 old binary", 15));
  EXPECT_FALSE(RefreshVisitReportDocument(old_doc, folder_ + "VisitReport.csv"));
  EXPECT_EQ(ReadFileBytes(old_doc), std::string("\xD0\xCF\x11\xE0 old binary", 15));
  EXPECT_FALSE(RefreshVisitReportDocument(folder_ + "none.docx", folder_ + "VisitReport.csv"));
}

TEST_F(VisitReportFilesTest, ANewTemplateHoldsEveryColumnOfTheMergeFileAndAReportFillsThem) {
  const std::string templ = folder_ + "Visit Report Template.docx";
  MakeVisitReportTemplate().SaveToFile(templ);
  std::vector<std::string> names;
  for (const TMergeFieldInfo& field : TDocxDocument::FromFile(templ).MergeFields()) {
    names.push_back(field.name);
  }
  // The field names are the header's captions with each blank turned into an underscore, in the
  // order of the columns.
  EXPECT_THAT(names, ElementsAre("Title", "Entered_By", "Date_Entered", "Account_Name", "Address_1",
                                 "Address_2", "Address_3", "City", "County", "Postcode", "Country",
                                 "Region", "Fax", "Switchboard", "Salutation", "First_Name",
                                 "Surname", "Job_Title", "EMail"));
  // Each on a line of its own, after the caption of the column.
  const std::string text = TDocxDocument::FromFile(templ).PlainText();
  EXPECT_NE(text.find("Account Name: "), std::string::npos) << text;
  EXPECT_NE(text.find("Job Title: "), std::string::npos);

  std::vector<std::string> values(kVisitReportMergeColumns);
  // Every column gets a different value, "value 1" to "value 19", so a field filled from the wrong
  // column would show.
  for (int i = 0; i < kVisitReportMergeColumns; ++i) values[i] = "value " + std::to_string(i + 1);
  WriteFileReplacing(folder_ + "VisitReport.csv", VisitReportMergeFileText(values));
  const TDocxDocument made = MakeVisitReportDocument(templ, folder_ + "VisitReport.csv");
  std::vector<std::string> shown;
  for (const TMergeFieldInfo& field : made.MergeFields()) {
    EXPECT_TRUE(field.filled) << field.name;
    shown.push_back(field.shown);
  }
  // The two lists can be compared directly because the template holds its fields in column order.
  EXPECT_EQ(shown, values);
}

TEST_F(VisitReportFilesTest, NoTemplateGivesABlankDocumentAndAnOldDocNeedsTheOfficeSuite) {
  const std::string csv = MergeFile("Visit A", "Alder Foods");
  // An empty path and a path without a file are treated alike: a valid blank document and no
  // exception.
  for (const std::string& path : {std::string(), folder_ + "missing.docx"}) {
    TDocxDocument blank = MakeVisitReportDocument(path, csv);
    EXPECT_TRUE(blank.MergeFields().empty()) << path;
    EXPECT_TRUE(TDocxDocument::IsDocx(blank.ToBytes()));
  }
  // A .doc template without an office suite on PATH: the user's message, nothing made.
  const std::string doc = folder_ + "Old Template.DOC";
  WriteFileReplacing(doc, "binary word document");
  const char* path = ::getenv("PATH");
  // Copied into a string because the pointer from getenv may no longer be valid once setenv has
  // changed the variable; it is null when PATH is not set.
  const std::string saved = path != nullptr ? path : "";
  ::setenv("PATH", folder_.c_str(), 1);
  // PATH now names only the test's folder, which holds no programs. EXPECT_THROW lets the test
  // continue after a failure, so the line that puts PATH back still runs.
  EXPECT_THROW(MakeVisitReportDocument(doc, csv), EOfficeMissing);
  ::setenv("PATH", saved.c_str(), 1);
}

TEST_F(VisitReportFilesTest, ExtensionsCompareWithoutLetterCase) {
  struct Case {
    const char* path;
    const char* extension;
    bool fits;
  };
  // The whole extension has to match, dot included: ".docx" does not fit ".DOC", and a bare "zbd"
  // does not fit ".ZBD".
  for (const Case& c : {Case{"/t/Visit.ZBD", ".zbd", true}, Case{"/t/Visit.zbd", ".ZBD", true},
                        Case{"/t/Visit.rtf", ".ZBD", false}, Case{"/t/Visit.docx", ".DOC", false},
                        Case{"/t/Visit.Docx", ".DOCX", true}, Case{"zbd", ".ZBD", false}}) {
    EXPECT_EQ(HasExtension(c.path, c.extension), c.fits) << c.path << " " << c.extension;
  }
}

}  // namespace
}  // namespace dorvik
