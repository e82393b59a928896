// The base of the module windows without a server: the pages and operations, the layout file
// kept per form, the unsaved-record question on close (and a save that fails keeping the
// window), and the HTML upload to a loopback FTP server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QHeaderView>
#include <filesystem>
#include <fstream>

#include "client/core/base/cde_definitions.h"
#include "client/core/base/frm_sub_form.h"
#include "client/core/testing/startup_fixture.h"
#include "platform/db/memory_dataset.h"
#include "platform/office/tests/loopback_ftp_server.h"

namespace dorvik {
namespace {

using Kind = ScriptedUiDriver::Kind;
using ::testing::ElementsAre;

// A module window as the module folders write them: a sub form with its own name, a fixed
// place, and its grid on a dataset of its own.
class TfrmTestModule : public TfrmSubForm {
 public:
  // FormCreate comes last and from this constructor: while the base is being built, a virtual call
  // would not reach the SetupWindow override below. By then the name, which also picks the layout
  // file, and the grid's dataset are set.
  TfrmTestModule(QWidget* owner, TDataSource& source, const std::string& name = "frmTestModule")
      : TfrmSubForm(owner) {
    SetName(name);
    SetCaption("Test Module");
    DbiMainGrid->SetDataSource(&source);
    DBNavigator1->SetDataSource(&source);
    FormCreate();
  }
  void SetupWindow() override {
    ++setups;
    resize(413, 246);
  }
  void ExportUploadHtml() override {
    // The question text must stay equal to kQuestion below, and the page name to the file
    // WritePage makes.
    UploadHtmlPage(
        "Are you sure you want to export the Account data in the summary grid to a HTML page ?",
        "Accounts.html");
  }
  // Counts the SetupWindow calls, so that a test can tell one run from none or two.
  int setups = 0;
};

// Gives each test an MDI frame as the main form and a dataset of three rows in the order Berg,
// Ash, Cole. The tests rely on Berg being the first row. The windows a test opens share this one
// dataset, so an edit left pending in one would be met by the next.
class BaseFormTest : public StartUpTest {
 protected:
  void SetUp() override {
    StartUpTest::SetUp();
    frame_ = std::make_unique<TForm>(nullptr, TFormStyle::fsMDIForm);
    // The main form belongs to the whole process, so the earlier one is kept for TearDown to put
    // back.
    previous_main_ = Application().MainForm();
    Application().SetMainForm(frame_.get());
    frame_->resize(900, 600);
    frame_->Show();
    data_.AddColumn("Name", ftString, 30);
    data_.AddColumn("City", ftString, 20);
    data_.Open();
    for (const char* name : {"Berg", "Ash", "Cole"}) {
      data_.Append();
      data_.FieldByName("Name").SetAsString(name);
      data_.FieldByName("City").SetAsString("York");
      // Posting each row leaves the dataset in browse state, so a window opened afterwards has no
      // unsaved record until a test calls Edit.
      data_.Post();
    }
    source_.SetDataSet(&data_);
  }
  void TearDown() override {
    // Windows that a test left open go first, while the frame, the dataset and the data source
    // they use still exist.
    for (TForm* child : frame_->MDIChildren()) delete child;
    // The main form is put back before the frame is destroyed, so that the application does not
    // keep a pointer to a deleted form.
    Application().SetMainForm(previous_main_);
    frame_.reset();
    StartUpTest::TearDown();
  }

  // The returned window has the frame as its owner. A test may close it with CloseWindow or leave
  // it to TearDown, but must not use the pointer after either.
  TfrmTestModule* OpenWindow(const std::string& name = "frmTestModule") {
    auto* window = new TfrmTestModule(frame_.get(), source_, name);
    window->Show();
    TApplication::ProcessMessages();
    return window;
  }
  // Closes the window and lets it go; true when it went.
  static bool CloseWindow(TForm* window) {
    // QPointer turns null when the object is destroyed, which tells a window that is really gone
    // from one that is only hidden.
    QPointer<TForm> alive(window);
    bool closed = window->Close();
    // Qt keeps a deferred delete until an event loop handles it. No loop runs here, so the pending
    // deletes are delivered by hand; otherwise the window would still be alive at the check below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return closed && alive.isNull();
  }

  std::unique_ptr<TForm> frame_;
  TForm* previous_main_ = nullptr;
  // Declared before source_, so the data source is destroyed first and does not outlive the
  // dataset it points to.
  TMemoryDataSet data_;
  TDataSource source_;
};

// Pins what a module window has right after creation, then how the summary grid leads to the
// detail page, and last which operations raise until a window overrides them.
TEST_F(BaseFormTest, PagesControlsAndOperationsOfTheBase) {
  TfrmTestModule* window = OpenWindow();
  EXPECT_EQ(window->setups, 1) << "creation runs SetupWindow once";
  EXPECT_TRUE(window->SortDescending) << "set at creation, so the first click sorts ascending";
  EXPECT_EQ(window->SortFieldName, "");
  ASSERT_EQ(window->BasePgeCtrl->count(), 2);
  EXPECT_EQ(window->BasePgeCtrl->tabText(0), "Detail View");
  EXPECT_EQ(window->BasePgeCtrl->tabText(1), "Summary");
  EXPECT_EQ(window->BasePgeCtrl->currentWidget(), window->BaseTsDetail);
  EXPECT_EQ(window->pnlSubForm->height(), 33);
  EXPECT_TRUE(window->DbiMainGrid->ReadOnly());
  EXPECT_EQ(window->NMFTP1.Port, 21);
  EXPECT_FALSE(window->NMFTP1.Passive);
  EXPECT_EQ(window->FormStyle(), TFormStyle::fsMDIChild);

  // Enter in the summary grid and a double-click both show the detail page.
  window->BasePgeCtrl->setCurrentWidget(window->BaseTsSummary);
  char enter = '\r';
  // Each attempt starts from the summary page, so a change to the detail page can only come from
  // the call under test. The 'x' is the counter-example: a key other than Enter leaves the page
  // alone.
  window->DbiMainGridKeyPress(enter);
  EXPECT_EQ(window->BasePgeCtrl->currentWidget(), window->BaseTsDetail);
  window->BasePgeCtrl->setCurrentWidget(window->BaseTsSummary);
  char other = 'x';
  window->DbiMainGridKeyPress(other);
  EXPECT_EQ(window->BasePgeCtrl->currentWidget(), window->BaseTsSummary);
  window->DbiMainGridDblClick();
  EXPECT_EQ(window->BasePgeCtrl->currentWidget(), window->BaseTsDetail);

  // What the window leaves unimplemented raises the abstract error; NewRecord is the sub
  // form's empty one.
  EXPECT_THROW(window->PrintPreview(), EAbstractError);
  EXPECT_THROW(window->PrintReport(), EAbstractError);
  EXPECT_THROW(window->DesignReport(), EAbstractError);
  EXPECT_THROW(window->SaveRecord(), EAbstractError);
  EXPECT_THROW(window->CancelEdit(), EAbstractError);
  EXPECT_THROW(window->DeleteRecord(), EAbstractError);
  EXPECT_FALSE(window->NewRecord());
  // The base is made directly here, because TfrmTestModule overrides SetupWindow and
  // ExportUploadHtml and the sub form supplies NewRecord. It lives on the stack and is gone before
  // TearDown destroys its owner.
  TfrmBaseForm base(frame_.get());
  EXPECT_THROW(base.SetupWindow(), EAbstractError);
  EXPECT_THROW(base.NewRecord(), EAbstractError);
  EXPECT_THROW(base.ExportUploadHtml(), EAbstractError);
  EXPECT_EQ(base.Name(), "frmBaseForm");
  EXPECT_EQ(TfrmSubForm(frame_.get()).Caption(), "frmSubForm");
}

// Changes order, width, title and visibility in one window and expects all four in the next one of
// the same name. The later parts repeat the opening with the folder missing, with an unreadable
// file and under the forecast window's name.
TEST_F(BaseFormTest, TheLayoutIsWrittenOnCloseAndReadBackAtTheNextOpening) {
  TfrmTestModule* first = OpenWindow();
  TDBGridColumns& columns = first->DbiMainGrid->Columns();
  ASSERT_EQ(columns.Count(), 2);
  // The columns start as Name, City. Moving index 1 to 0 makes City columns[0] and Name
  // columns[1], so the width and title below go to City, and Name is the one hidden.
  columns.Move(1, 0);
  columns[0].Width = 140;
  columns[0].Title = "Town";
  columns[1].Visible = false;
  // The layout is written during the close, so the file check has to come after it. The columns
  // reference taken above is dead from here on.
  ASSERT_TRUE(CloseWindow(first));
  const std::string path = Root() + "Data/DBGrids/frmTestModule.grd";
  ASSERT_TRUE(std::filesystem::exists(path));

  TfrmTestModule* second = OpenWindow();
  TDBGridColumns& again = second->DbiMainGrid->Columns();
  ASSERT_EQ(again.Count(), 2);
  EXPECT_EQ(again[0].FieldName, "City");
  EXPECT_EQ(again[0].Width, 140);
  EXPECT_EQ(again[0].Title, "Town");
  EXPECT_EQ(again[1].FieldName, "Name");
  EXPECT_FALSE(again[1].Visible);
  ASSERT_TRUE(CloseWindow(second));

  // A removed folder is made again; a damaged file leaves the designed columns.
  std::filesystem::remove_all(Root() + "Data/DBGrids");
  ASSERT_TRUE(CloseWindow(OpenWindow()));
  EXPECT_TRUE(std::filesystem::exists(path));
  std::ofstream(path) << "not a layout";
  TfrmTestModule* damaged = OpenWindow();
  EXPECT_EQ(damaged->DbiMainGrid->Columns().Count(), 2);
  // Name in front is the designed order; the layout saved earlier had City there.
  EXPECT_EQ(damaged->DbiMainGrid->Columns()[0].FieldName, "Name");

  // The forecast window never loads one.
  std::filesystem::copy_file(path, Root() + "Data/DBGrids/frmMainForecast.grd");
  // Only the form's name differs from the other windows here; the constructor still gives it the
  // caption "Test Module".
  TfrmTestModule* forecast = OpenWindow("frmMainForecast");
  forecast->DbiMainGrid->Columns().Move(1, 0);
  ASSERT_TRUE(CloseWindow(forecast));
  // City was moved to the front before the last close, so finding Name there shows that the new
  // window began from its designed columns.
  TfrmTestModule* forecast_again = OpenWindow("frmMainForecast");
  EXPECT_EQ(forecast_again->DbiMainGrid->Columns()[0].FieldName, "Name")
      << "the saved layout (City first) is not read";
}

// Runs one edit of the first row through four closings. The caption decides whether the question
// comes: two captions close without it and write no layout, the ordinary one asks, and the answer
// decides whether the edit is posted or cancelled.
TEST_F(BaseFormTest, CloseAsksOnceAboutAnUnsavedRecord) {
  struct Case {
    const char* name;
    const char* caption;
    TModalResult answer;   // mrNone: no question expected
    const char* expected;  // the row's name afterwards
    bool layout_saved;
  };
  const Case cases[] = {
      {"yes posts", "Test Module", mrYes, "Edited", true},
      {"no cancels", "Test Module", mrNo, "Berg", true},
      {"in tray", "In Tray", mrNone, "Edited", false},
      {"sales forecast", "Sales Forecast", mrNone, "Edited", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With the folder removed, a layout file found after the close must have been written by this
    // case.
    std::filesystem::remove_all(Root() + "Data/DBGrids");
    driver_->ClearPrompts();
    TfrmTestModule* window = OpenWindow();
    // The caption is changed only after the window is open, so the close has to read it as it
    // stands then.
    window->SetCaption(c.caption);
    data_.First();
    data_.Edit();
    data_.FieldByName("Name").SetAsString("Edited");
    // The answer is queued before the close that asks for it, and only when a question is
    // expected, so that no unused answer is left for a later case.
    if (c.answer != mrNone) driver_->AnswerMessage(c.answer);
    EXPECT_TRUE(CloseWindow(window));
    if (c.answer != mrNone) {
      ASSERT_EQ(driver_->Prompts().size(), 1u);
      // The message adds the word Module to the caption, so "Test Module" reads "Test Module
      // Module".
      EXPECT_EQ(driver_->Prompts()[0].text,
                "You have an unsaved record on the Test Module Module\rDo you wish to save "
                "before closing ?");
      EXPECT_EQ(driver_->Prompts()[0].caption, "Dorvik");
      EXPECT_EQ(driver_->Prompts()[0].buttons, TMsgButtons::YesNo);
      // Both answers end the edit: Yes by posting it, No by cancelling it.
      EXPECT_EQ(data_.State(), dsBrowse);
    } else {
      EXPECT_TRUE(driver_->Prompts().empty());
      // An edit still open after a close without a question is posted here, so that each case goes
      // on to read the row in browse state.
      data_.Post();
    }
    data_.First();
    EXPECT_EQ(data_.FieldByName("Name").AsString(), c.expected);
    EXPECT_EQ(std::filesystem::exists(Root() + "Data/DBGrids/frmTestModule.grd"), c.layout_saved);
    // The rows are shared by all cases, so a changed name is set back. Without this the "no
    // cancels" case would find "Edited" where it expects "Berg".
    if (data_.FieldByName("Name").AsString() != "Berg") {
      data_.Edit();
      data_.FieldByName("Name").SetAsString("Berg");
      data_.Post();
    }
  }
}

// The hook makes the post fail after the user has said Yes. The close must then be refused, with
// the dataset still in edit state and the typed text intact.
TEST_F(BaseFormTest, ASaveThatFailsOnCloseKeepsTheWindowAndTheEdits) {
  data_.BeforePost = [](TDataSet&) { throw EDatabaseError("Key violation"); };
  TfrmTestModule* window = OpenWindow();
  QPointer<TForm> alive(window);
  data_.Edit();
  data_.FieldByName("Name").SetAsString("Kept");
  driver_->AnswerMessage(mrYes);
  // Answers are taken in order: Yes goes to the save question, OK to the message that reports the
  // failure.
  driver_->AnswerMessage(mrOk);
  EXPECT_FALSE(CloseWindow(window));
  // CloseWindow returns false both for a refused close and for a window that is not yet deleted,
  // so the pointer is checked on its own, before anything else relies on the window.
  ASSERT_FALSE(alive.isNull()) << "the window stays open";
  EXPECT_EQ(data_.State(), dsEdit);
  EXPECT_EQ(data_.FieldByName("Name").AsString(), "Kept");
  ASSERT_EQ(driver_->Prompts().size(), 2u);
  EXPECT_EQ(driver_->Prompts()[1].text, "Key violation") << "the failure is reported";
  // The hook goes first, then the edit, so that TearDown deletes the window with no record pending
  // and no post that throws.
  data_.BeforePost = nullptr;
  data_.Cancel();
}

TEST_F(BaseFormTest, TitleClicksOnADatasetThatCannotSortSayItCannot) {
  TfrmTestModule* window = OpenWindow();
  TColumn& column = window->DbiMainGrid->Columns()[0];
  window->DbiMainGridTitleClick(column);
  EXPECT_EQ(window->SortFieldName, "Name");
  // SortDescending starts out true and the click turns it over to false. The field name and
  // direction change even though the index cannot be made.
  EXPECT_FALSE(window->SortDescending);
  ASSERT_EQ(driver_->Prompts().size(), 1u);
  EXPECT_EQ(driver_->Prompts()[0].kind, Kind::ShowMessage);
  EXPECT_EQ(driver_->Prompts()[0].text, "Unable to create this index");
}

// Adds a loopback FTP server with one account and helpers for the two things an upload needs: the
// settings and the page.
class HtmlUploadTest : public BaseFormTest {
 protected:
  void SetFtpSettings(const std::string& host, const std::string& user, const std::string& password,
                      const std::string& folder) {
    SetSetting("FTPSettings", "Host Address", host);
    SetSetting("FTPSettings", "Username", user);
    SetSetting("FTPSettings", "Password", password);
    SetSetting("FTPSettings", "Additional Path", folder);
  }
  void WritePage(const std::string& text) {
    // GetHTMLDocsFolder creates the folder, which ofstream would not do. Opening the file again
    // replaces the earlier page.
    std::ofstream(GetHTMLDocsFolder() + "Accounts.html") << text;
  }
  testing::LoopbackFtpServer server_{"sales", "Ftp-Pa55"};
};

constexpr char kQuestion[] =
    "Are you sure you want to export the Account data in the summary grid to a HTML page ?";

TEST_F(HtmlUploadTest, ThePageArrivesUnderTheAdditionalPath) {
  struct Case {
    std::string folder;
    std::string stored_as;
  };
  const Case cases[] = {{"public_html/", "public_html/Accounts.html"}, {"", "Accounts.html"}};
  TfrmTestModule* window = OpenWindow();
  // The window's port is 21 by default, so it must be pointed at the test server before any
  // upload.
  window->NMFTP1.Port = server_.Port();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored_as);
    SetFtpSettings("127.0.0.1", "sales", "Ftp-Pa55", c.folder);
    // The page text names its target, so the two cases have different contents and one cannot pass
    // on the other's file.
    WritePage("<html>" + c.stored_as + "</html>");
    driver_->AnswerMessage(mrYes);
    window->ExportUploadHtml();
    auto files = server_.Files();
    ASSERT_EQ(files.count(c.stored_as), 1u);
    EXPECT_EQ(files[c.stored_as], "<html>" + c.stored_as + "</html>");
    // The connection is closed after each upload, so the second case has to connect and log in
    // afresh.
    EXPECT_FALSE(window->NMFTP1.Connected());
  }
  EXPECT_EQ(window->NMFTP1.Vendor, 2411);
  EXPECT_EQ(Application().Cursor(), TCursor::crDefault);
  // The password stays in the settings file only its owner can read.
  auto perms = std::filesystem::status(settings_path_).permissions();
  // Masking with perms::all keeps the nine access bits, so the mode must be exactly 0600.
  EXPECT_EQ(perms & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  for (const auto& prompt : driver_->Prompts()) {
    EXPECT_EQ(prompt.text.find("Ftp-Pa55"), std::string::npos) << prompt.text;
  }
}

// Each call gets one step further than the last: the question, the settings, the page, the login.
// The answers queued are 1, 2, 2 and 2, which gives the seven texts expected below.
TEST_F(HtmlUploadTest, EachStopOnTheWayHasItsMessage) {
  TfrmTestModule* window = OpenWindow();
  window->NMFTP1.Port = server_.Port();
  const std::string page = Root() + "HTMLDocs/Accounts.html";
  // Declined.
  driver_->AnswerMessage(mrNo);
  window->ExportUploadHtml();
  // No settings.
  driver_->AnswerMessage(mrYes);
  driver_->AnswerMessage(mrOk);
  window->ExportUploadHtml();
  // No page.
  SetFtpSettings("127.0.0.1", "sales", "Ftp-Pa55", "");
  driver_->AnswerMessage(mrYes);
  driver_->AnswerMessage(mrOk);
  window->ExportUploadHtml();
  // A refused login: shown, and raised to the caller.
  WritePage("<html/>");
  // The page has to exist by now, or the upload would stop at the missing file and never try the
  // wrong password.
  SetFtpSettings("127.0.0.1", "sales", "wrong-Pa55", "");
  driver_->AnswerMessage(mrYes);
  driver_->AnswerMessage(mrOk);
  // The message is shown before the exception leaves, so both the prompt and the throw are
  // expected.
  EXPECT_THROW(window->ExportUploadHtml(), EFtpError);

  std::vector<std::string> texts;
  for (const auto& prompt : driver_->Prompts()) texts.push_back(prompt.text);
  EXPECT_THAT(
      texts,
      ElementsAre(kQuestion, kQuestion,
                  "The connection settings needed to connect to your FTP site could not be "
                  "found\rPlease go to the preferences module and fill in the values on the HTML "
                  "settings tab",
                  kQuestion,
                  "The HTML file needed for uploading was not found\rPlease check the " + page +
                      " is not already in use",
                  kQuestion,
                  "An error occured while connecting to your FTP Site\rPlease check that you are "
                  "already connected to the internet and check your HTML settings in the "
                  "preferences module"));
  EXPECT_TRUE(server_.Files().empty());
  // The cursor must be back to normal even though the last upload ended in an exception.
  EXPECT_EQ(Application().Cursor(), TCursor::crDefault);
}

}  // namespace
}  // namespace dorvik
