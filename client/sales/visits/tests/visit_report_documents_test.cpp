// The visit report's documents: a new Word document (blank or from a template) with its merge
// file, stored by the save; a stored document reopened with its merge fields refreshed; the
// built-in word processor's documents; the document that belongs to one report only; the timers
// stopped while a stored document is open; and a desktop opener that cannot start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTextDocument>
#include <algorithm>
#include <filesystem>

#include "client/accounts/documents/frm_word_processor.h"
#include "client/sales/visits/tests/visit_report_fixture.h"
#include "client/sales/visits/visit_report_files.h"
#include "platform/office/documents/docx_document.h"
#include "platform/office/rtf/rtf.h"
#include "platform/rtl/formatting.h"
#include "tools/setup/sample_data.h"

namespace dorvik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr int kAccount = 6;
constexpr int kOtherAccount = 7;
constexpr char kNoDocument[] =
    "There is no document for this Visit Report yet\rPlease use the create button to make one "
    "before saving";

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// The shown values of a Word document's merge fields, in order.
std::vector<std::string> ShownFields(const std::string& path) {
  std::vector<std::string> shown;
  for (const TMergeFieldInfo& field : TDocxDocument::FromFile(path).MergeFields()) {
    shown.push_back(field.shown);
  }
  return shown;
}

class VisitReportDocumentTest : public VisitReportTest {
 protected:
  // A Word template holding «Account Name» and «Title» as merge fields.
  std::string MakeWordTemplate() {
    TDocxDocument document = TDocxDocument::CreateBlank();
    TDocxParagraph paragraph;
    for (const char* name : {"Account Name", "Title"}) {
      TDocxRun field;
      field.text = name;
      field.merge_field = true;
      paragraph.runs.push_back(field);
      TDocxRun blank;
      blank.text = " - ";
      paragraph.runs.push_back(blank);
    }
    document.AppendParagraph(paragraph);
    const std::string path = Root() + "VisitTemplates/Visit Template.docx";
    document.SaveToFile(path);
    return path;
  }

  // The report with this key made current in a list of its account.
  void ShowReport(TfrmVisitReport& w, int account, const std::string& visit_id) {
    w.ListVisitReportsOfAccount(SampleAccountNo(account));
    ASSERT_TRUE(Visits().Locate("VisitID", Variant(visit_id), 0)) << visit_id;
  }

  // A new Word report of the current account and contact, created and saved; its VisitID.
  std::string CreateAndSave(const std::string& title) {
    TfrmVisitReport& w = NewReport(title);
    const std::string visit_id = Current("VisitID");
    w.cmdCreateNewVisitReportClick();
    EXPECT_TRUE(w.SaveRecord());
    return visit_id;
  }
};

TEST_F(VisitReportDocumentTest, ANewReportWithoutATemplateGetsABlankDocumentThatTheSaveStores) {
  Start();
  GoToAccount(kAccount);
  TfrmVisitReport& w = NewReport("First, visit");
  const std::string visit_id = Current("VisitID");
  w.cmdCreateNewVisitReportClick();
  EXPECT_THAT(MessageTexts(), IsEmpty());
  const std::string bytes = ReadFileBytes(WordDocument());
  ASSERT_TRUE(TDocxDocument::IsDocx(bytes));
  EXPECT_THAT(opener_->Opened(), ElementsAre(WordDocument()));
  EXPECT_EQ(ModeOf(WordDocument()), 0600);
  EXPECT_EQ(ModeOf(MergeFile()), 0600);
  // The merge file: the header and the report's 19 values, the comma of the title a blank.
  const std::string merge = ReadFileBytes(MergeFile());
  const std::string header = std::string(kVisitReportMergeHeader) + "\r\n";
  ASSERT_THAT(merge, StartsWith(header));
  const std::string line = merge.substr(header.size());
  EXPECT_EQ(std::count(line.begin(), line.end(), ','), 18) << line;
  EXPECT_THAT(line, StartsWith("First  visit," + dm_->GetUserFullName() + "," + DateToStr(Date()) +
                               "," + std::string(setup::kSampleAccountNames[kAccount - 1]) + ","));
  EXPECT_THAT(line, HasSubstr("," + CurrentText(dm_->cdsContacts, "Surname") + ","));
  EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
  EXPECT_EQ(Visits().State(), dsInsert) << "the report waits for its save";

  EXPECT_TRUE(w.SaveRecord());
  EXPECT_EQ(Visits().State(), dsBrowse);
  EXPECT_EQ(StoredDocument(visit_id), bytes);
  EXPECT_EQ(Count("select count(*) from VisitReport where VisitID = " + QuotedStr(visit_id) +
                  " and OpenWithWord = TRUE"),
            1);
  // The list is the saved report's contact's, on the saved report.
  EXPECT_EQ(w.RememberedContactNo(), CurrentText(dm_->cdsContacts, "ContactNo"));
  EXPECT_EQ(Current("VisitID"), visit_id);

  // The create button on a saved report.
  driver_->ClearPrompts();
  w.cmdCreateNewVisitReportClick();
  EXPECT_THAT(MessageTexts(), ElementsAre("You are not in insert mode at the moment\rPlease press "
                                          "the New Record button to create a new Report"));
}

TEST_F(VisitReportDocumentTest, ATemplatesFieldsShowTheReportAndAReopenRefreshesThem) {
  Start();
  SetSetting("VisitReportOptions", "MSWordTemplate", MakeWordTemplate());
  const std::string name_a(setup::kSampleAccountNames[kAccount - 1]);
  const std::string name_b(setup::kSampleAccountNames[kOtherAccount - 1]);
  GoToAccount(kAccount);
  const std::string report_a = CreateAndSave("Visit A");
  EXPECT_THAT(ShownFields(WordDocument()), ElementsAre(name_a, "Visit A"));
  auto& w = *dynamic_cast<TfrmVisitReport*>(FindFormOfClass("TfrmVisitReport"));
  w.close();
  TApplication::ProcessMessages();
  GoToAccount(kOtherAccount);
  const std::string report_b = CreateAndSave("Visit B");
  EXPECT_THAT(ShownFields(WordDocument()), ElementsAre(name_b, "Visit B"));
  TfrmVisitReport& window = *dynamic_cast<TfrmVisitReport*>(FindFormOfClass("TfrmVisitReport"));

  // A is opened and its title changed; its stored document still shows the old one.
  ShowReport(window, kAccount, report_a);
  window.DBGrid1DblClick();
  EXPECT_EQ(Visits().State(), dsEdit);
  EXPECT_THAT(ShownFields(WordDocument()), ElementsAre(name_a, "Visit A"));
  EXPECT_EQ(ModeOf(WordDocument()), 0600);
  Visits().FieldByName("Title").SetAsString("Visit A, revised");
  window.txtVisitTitle->setText(QStringLiteral("Visit A, revised"));
  EXPECT_TRUE(window.SaveRecord());
  // B opened (its values in the merge file), then A again: A's fields show A's values now.
  ShowReport(window, kOtherAccount, report_b);
  window.DBGrid1DblClick();
  EXPECT_THAT(ShownFields(WordDocument()), ElementsAre(name_b, "Visit B"));
  window.CancelEdit();
  ShowReport(window, kAccount, report_a);
  opener_->Clear();
  window.DBGrid1DblClick();
  EXPECT_THAT(ShownFields(WordDocument()), ElementsAre(name_a, "Visit A  revised"));
  EXPECT_THAT(ReadFileBytes(MergeFile()), HasSubstr("\r\nVisit A  revised,"));
  EXPECT_THAT(opener_->Opened(), ElementsAre(WordDocument()));
  EXPECT_THAT(MessageTexts(), IsEmpty());
}

TEST_F(VisitReportDocumentTest, ADocumentLeftByAnotherReportIsNotStoredInANewOne) {
  Start();
  GoToAccount(kAccount);
  TfrmVisitReport& w = NewReport("Visit A");
  w.cmdCreateNewVisitReportClick();
  ASSERT_TRUE(std::filesystem::exists(WordDocument()));
  w.CancelEdit();
  // B is saved without ever making its own document: A's file stays A's.
  w.NewRecord();
  const std::string visit_b = Current("VisitID");
  driver_->ClearPrompts();
  EXPECT_FALSE(w.SaveRecord());
  EXPECT_THAT(MessageTexts(), ElementsAre(kNoDocument));
  EXPECT_EQ(Visits().State(), dsInsert) << "still being entered";
  EXPECT_EQ(Current("VisitID"), visit_b);
  EXPECT_EQ(Count("select count(*) from VisitReport"),
            static_cast<int>(setup::kSampleVisits.size()))
      << "only the demo's reports";
  // With its own document it saves.
  w.cmdCreateNewVisitReportClick();
  EXPECT_TRUE(w.SaveRecord());
  EXPECT_EQ(Count("select count(*) from VisitReport where VisitID = " + QuotedStr(visit_b)), 1);
}

TEST_F(VisitReportDocumentTest, TheBuiltInWriterStoresRichTextAndReopensItWithTheTimersStopped) {
  Start();
  GoToAccount(kAccount);
  const std::string templ = Root() + "VisitTemplates/Built In.zbd";
  {
    QTextDocument text;
    text.setPlainText(QStringLiteral("Agenda of the visit"));
    SaveRichTextFile(templ, text);
  }
  SetSetting("VisitReportOptions", "BuiltInTemplate", templ);
  TfrmVisitReport& w = NewReport("Built in visit");
  const std::string visit_id = Current("VisitID");
  w.chkBuiltInWriter->setChecked(true);
  EXPECT_EQ(Setting("VisitReportOptions", "UseMSWordForReports"), "1");
  driver_->OnModal([this](TForm& form) {
    auto& processor = dynamic_cast<TfrmWordProcessor&>(form);
    EXPECT_EQ(processor.DocumentFile, BuiltInDocument());
    EXPECT_TRUE(processor.SaveInPlace);
    EXPECT_FALSE(processor.actSaveAS->isEnabled());
    EXPECT_EQ(processor.WindowState(), wsNormal);
    EXPECT_EQ(processor.RichEdit1->toPlainText(), "Agenda of the visit");
    processor.RichEdit1->append(QStringLiteral("Met the buyer"));
    processor.actSaveExecute();
  });
  w.cmdCreateNewVisitReportClick();
  EXPECT_TRUE(w.SaveRecord());
  EXPECT_THAT(StoredDocument(visit_id), StartsWith("{\\rtf"));
  EXPECT_EQ(Count("select count(*) from VisitReport where VisitID = " + QuotedStr(visit_id) +
                  " and OpenWithWord = FALSE"),
            1);
  EXPECT_TRUE(opener_->Opened().empty());

  // Reopened while Word is the choice: the box follows the report, the timers stop.
  w.chkBuiltInWriter->setChecked(false);
  ASSERT_TRUE(Visits().Locate("VisitID", Variant(visit_id), 0));
  dm_->ResumeTimers();
  driver_->OnModal([](TForm& form) {
    auto& processor = dynamic_cast<TfrmWordProcessor&>(form);
    EXPECT_EQ(processor.RichEdit1->toPlainText(), "Agenda of the visit\nMet the buyer");
    EXPECT_FALSE(processor.RichEdit1->document()->isModified());
    processor.Close();
  });
  w.DBGrid1DblClick();
  EXPECT_TRUE(w.chkBuiltInWriter->isChecked());
  EXPECT_EQ(Setting("VisitReportOptions", "UseMSWordForReports"), "1");
  EXPECT_EQ(Visits().State(), dsEdit);
  EXPECT_TRUE(w.TimersSuspended());
  EXPECT_FALSE(dm_->InvitesTimer.Enabled());
  EXPECT_TRUE(w.CancelEdit());
  EXPECT_FALSE(w.TimersSuspended());
  EXPECT_TRUE(dm_->InvitesTimer.Enabled()) << "started again by the cancel";
  dm_->SuspendTimers();
  EXPECT_TRUE(opener_->Opened().empty());
}

TEST_F(VisitReportDocumentTest, AnOpenerThatCannotStartGivesTheWordMessages) {
  Start();
  GoToAccount(kAccount);
  const std::string visit_id = CreateAndSave("Visit");
  TfrmVisitReport& w = *dynamic_cast<TfrmVisitReport*>(FindFormOfClass("TfrmVisitReport"));
  opener_->Fail = true;
  // The system's message, then the document's name and folder, the folder offered (No here).
  const std::string kept_in =
      "No program on this desktop could open the document \"Visit "
      "Report.docx\".\rIt is kept in the folder " +
      Root() + "TempDocs/\r\rDo you want to open that folder ?";
  driver_->ClearPrompts();
  driver_->AnswerMessage(mrNo);
  w.NewRecord();
  w.cmdCreateNewVisitReportClick();
  EXPECT_THAT(MessageTexts(),
              ElementsAre("Unable to load the MS Word application needed for this function\rIf "
                          "you do not have MS Word installed on your computer, you can use the "
                          "built in word processor for your visit reports by checking the box\r\r" +
                          kept_in));
  w.CancelEdit();
  ASSERT_TRUE(Visits().Locate("VisitID", Variant(visit_id), 0));
  driver_->ClearPrompts();
  driver_->AnswerMessage(mrNo);
  w.DBGrid1DblClick();
  EXPECT_THAT(MessageTexts(), ElementsAre("Unable to load the MS Word application needed for this "
                                          "function\rMake sure you have MS Word installed on your "
                                          "computer\r\r" +
                                          kept_in));
  w.CancelEdit();
  dm_->SuspendTimers();
}

}  // namespace
}  // namespace dorvik
