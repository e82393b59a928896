// The custom-field editor: captions into CustomDefs, FieldDefs and the report dictionary, the
// "Display Field" boxes, the custom tabs' settings in CompDetails.ini, on a real local server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <fstream>

#include "client/accounts/fields/frm_custom_account_fields.h"
#include "client/accounts/tests/fields_fixture.h"
#include "client/core/data/lookups.h"
#include "platform/rtl/ini_file.h"

namespace dorvik {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Expected as the last message when an editor with changes closes. An editor closed without
// changes shows none, so the tests queue an OK for it just before Exit1 when something was
// changed.
constexpr char kRestart[] =
    "You will need to shut down and restart Dorvik for these changes to take effect.";

// Each test queues the answers to coming prompts on driver_, acts on the modal editor, and after
// it has closed compares the message texts and the stored rows. A prompt opens inside the click or
// trigger that causes it, so its answer has to be queued before that call.
class CustomFieldsTest : public FieldsTest {
 protected:
  // The file name is appended directly, so Root() has to end with a separator.
  std::string CompDetails() const { return Root() + "CompDetails.ini"; }
  // Replaces the whole file. The temporary stream is destroyed at the end of the statement, so the
  // text is on disk before an editor opens.
  void WriteCompDetails(const std::string& text) { std::ofstream(CompDetails()) << text; }

  // Shows the editor modally; `work` runs while it is shown and may end it.
  void RunEditor(const std::function<void(TfrmCustomAccountFields&)>& work) {
    // Registered before ShowModal, which does not return until the form has closed. The cast is to
    // a reference, so a modal form of another class throws std::bad_cast instead of being passed
    // on to `work`.
    driver_->OnModal([&work](TForm& form) { work(dynamic_cast<TfrmCustomAccountFields&>(form)); });
    // A new editor for every call, so a second RunEditor in the same test sees what was stored and
    // not what the first editor held in memory.
    TfrmCustomAccountFields editor;
    editor.ShowModal();
  }

  // Gives the row as "caption|visible", for example "Sector|True". at(0) throws when no row
  // matches, so a missing row fails the test.
  std::string CustomDefs(const std::string& field) {
    return LocalRows(
               "select FieldCaption, Visible from CustomDefs where TableName = 'Accounts' "
               "and FieldName = '" +
               field + "'")
        .at(0);
  }
  // Gives "alias|selectable|searchable|sortable", for example "Renewal Date|True|True|True". It
  // throws like CustomDefs when there is no row.
  std::string Dictionary(const std::string& field) {
    return LocalRows(
               "select FieldAlias, Selectable, Searchable, Sortable from ddReportFieldNames "
               "where TableName = 'Accounts' and FieldName = '" +
               field + "'")
        .at(0);
  }
  // Returns all matching rows instead of the first, so ElementsAre with one caption also proves
  // that the field has no second row.
  std::vector<std::string> ServerCaption(const std::string& field) {
    return Rows(
        "select FieldCaption from FieldDefs where TableName = 'Accounts' and FieldName = '" +
        field + "'");
  }
};

TEST_F(CustomFieldsTest, TheMainWindowsCommandOpensTheEditorFilledFromCustomDefs) {
  Start();
  // The expectations sit inside the handler and would be skipped silently if no modal form
  // appeared; this flag makes that a failure.
  bool shown = false;
  driver_->OnModal([&](TForm& form) {
    auto& editor = dynamic_cast<TfrmCustomAccountFields&>(form);
    shown = true;
    EXPECT_EQ(editor.Caption(), "Custom Account Fields");
    // The arrays count from 0 and the fields from 1: lblsCustom[0] belongs to sCustom1 and
    // lblsCustom[6] to sCustom7, whose label shows the bare field name.
    EXPECT_EQ(editor.lblsCustom[0]->text(), "Sector");
    EXPECT_TRUE(editor.chkDisplaysCustom[0]->isChecked());
    EXPECT_EQ(editor.lblsCustom[6]->text(), "sCustom7");
    EXPECT_FALSE(editor.chkDisplaysCustom[6]->isChecked());
    EXPECT_EQ(editor.lbldCustom[1]->text(), "Contract Renewal");
    EXPECT_EQ(editor.lblsCustom[0]->toolTip(), "Double click to change field name");
    EXPECT_EQ(editor.chkDisplaysCustom[0]->text(), "Display Field");
    // Without CompDetails.ini both custom tabs say so, and their fields stay shown.
    EXPECT_EQ(editor.PageControl1->tabText(editor.PageControl1->indexOf(editor.tsOthers)),
              "No Caption Set");
    EXPECT_EQ(editor.PageControl1->tabText(editor.PageControl1->indexOf(editor.tsOthers2)),
              "No Caption Set");
    EXPECT_FALSE(editor.lblnCustom[0]->isHidden());
    // The other tabs are a preview only.
    for (QWidget* tab : {editor.tsAccount1, editor.tsAccount3}) {
      for (QLineEdit* edit : tab->findChildren<QLineEdit*>()) EXPECT_FALSE(edit->isEnabled());
    }
    // Loading lasts until a custom tab is entered, not just until the form is shown. The display
    // boxes depend on this, as a later test checks.
    EXPECT_TRUE(editor.Loading());
    editor.PageControl1->setCurrentWidget(editor.tsOthers);
    EXPECT_FALSE(editor.Loading());
    SaveScreenshot(editor, "custom_account_fields_others");
    editor.PageControl1->setCurrentWidget(editor.tsOthers2);
    SaveScreenshot(editor, "custom_account_fields_others2");
    editor.Exit1->trigger();
  });
  window_->CustomFields1->Execute();
  EXPECT_TRUE(shown);
  // Nothing changed: no restart message, nothing written.
  EXPECT_THAT(MessageTexts(), IsEmpty());
  EXPECT_EQ(CustomDefs("sCustom1"), "Sector|True");
}

TEST_F(CustomFieldsTest, ANewCaptionGoesToCustomDefsFieldDefsAndTheDictionaryOfThatFieldOnly) {
  Start();
  RunEditor([this](TfrmCustomAccountFields& editor) {
    // The answers are used in the order of the prompts: first the input box, then the question.
    // Both are over when the double click returns.
    driver_->AnswerInput(true, "Renewal Date");
    driver_->AnswerMessage(mrYes);
    QTest::mouseDClick(editor.lbldCustom[1], Qt::LeftButton);
    EXPECT_EQ(editor.lbldCustom[1]->text(), "Renewal Date");
    EXPECT_TRUE(editor.Changed());
    driver_->AnswerMessage(mrOk);
    editor.Exit1->trigger();
  });
  EXPECT_THAT(
      MessageTexts(),
      ElementsAre("Are you sure you want to change this field to Renewal Date ?", kRestart));
  EXPECT_EQ(CustomDefs("dCustom2"), "Renewal Date|True");
  EXPECT_THAT(ServerCaption("dCustom2"), ElementsAre("Renewal Date"));
  EXPECT_EQ(Dictionary("dCustom2"), "Renewal Date|True|True|True");
  // The lookups of the running client already find the field by its new caption, although the
  // message asks for a restart.
  EXPECT_EQ(dm_->Lookups().FieldNameOfCaption("Accounts", "Renewal Date"), "dCustom2");
  // Its neighbours keep theirs.
  EXPECT_EQ(CustomDefs("dCustom1"), "Next Review|True");
  EXPECT_THAT(ServerCaption("dCustom1"), ElementsAre("Next Review"));
  // An untouched field without a caption keeps its own name as alias and all three flags off.
  EXPECT_EQ(Dictionary("dCustom3"), "dCustom3|False|False|False");
}

TEST_F(CustomFieldsTest, CaptionsAreCheckedBeforeAnythingIsWritten) {
  Start();
  // The two sides of the limit: 20 characters are accepted, 21 are refused.
  const std::string twenty(20, 'x');
  const std::string twenty_one(21, 'x');
  // Ends up as 40 bytes but 20 characters. It is accepted, which shows that the limit counts
  // characters; a byte count would refuse it.
  std::string twenty_letters;
  for (int i = 0; i < 20; ++i) twenty_letters += "\xC3\x85";  // "Å": two bytes, one character
  struct Case {
    std::string typed;
    bool confirmed;         // the input box's OK
    TModalResult question;  // the answer to the question, mrNone when none is asked
    std::string message;    // the message shown instead of the question, if any
    bool renamed;
  };
  // The cases share one folder and run in order. The refused ones come first and must leave
  // sCustom2 as it was; the last two each overwrite its caption.
  const Case cases[] = {
      {"Region Code", false, mrNone, "", false},
      {"", true, mrNone, "You have not typed in a name for this field", false},
      {twenty_one, true, mrNone,
       "You have not typed in a name that is too large\rPlease type a field name with less than "
       "21 characters",
       false},
      {"Sub Sector", true, mrNo, "", false},
      {"Sub Sector", true, mrCancel, "", false},
      {twenty, true, mrYes, "", true},
      {twenty_letters, true, mrYes, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Drops the messages of the previous case, so that at(0) below is the first message of this
    // one.
    driver_->ClearPrompts();
    // Starts as true so that a refused case fails if the work below never runs.
    bool changed = true;
    RunEditor([&](TfrmCustomAccountFields& editor) {
      driver_->AnswerInput(c.confirmed, c.typed);
      if (!c.message.empty()) driver_->AnswerMessage(mrOk);
      if (c.question != mrNone) driver_->AnswerMessage(c.question);
      editor.lblsCustom1DblClick(editor.lblsCustom[1]);
      // Read while the editor still exists; it is a local of RunEditor.
      changed = editor.Changed();
      if (c.renamed) driver_->AnswerMessage(mrOk);
      editor.Exit1->trigger();
    });
    EXPECT_EQ(changed, c.renamed);
    if (!c.message.empty()) EXPECT_EQ(MessageTexts().at(0), c.message);
    if (c.renamed) {
      EXPECT_EQ(CustomDefs("sCustom2"), c.typed + "|True");
      EXPECT_THAT(ServerCaption("sCustom2"), ElementsAre(c.typed));
    } else {
      // rfind with position 0 tests for a prefix: it returns 0 only if the row begins with the
      // typed text and "|". For the empty caption the prefix is just "|", so the check is that the
      // stored caption was not emptied.
      EXPECT_NE(CustomDefs("sCustom2").rfind(c.typed + "|", 0), 0u);
    }
  }
}

TEST_F(CustomFieldsTest, AMissingRowIsReportedAndTheNextPlaceStillGetsTheCaption) {
  Start([this] {
    marl::TMarlQuery query;
    query.SetDatabaseName(Tables());
    // A row whose table name differs only in case is not the field's row.
    query.SetSQL("update CustomDefs set TableName = 'accounts' where FieldName = 'sCustom3'");
    // With this update and the delete below, two of the three places lack a row for sCustom3; only
    // the report dictionary still has one.
    query.ExecSQL();
    query.SetSQL("delete from FieldDefs where FieldName = 'sCustom3'");
    query.ExecSQL();
  });
  const std::string missing =
      "The custom field (sCustom3) could not be found\rPlease close this module and contact "
      "technical support as soon as possible";
  RunEditor([&](TfrmCustomAccountFields& editor) {
    driver_->AnswerInput(true, "Partner Tier");
    driver_->AnswerMessage(mrYes);
    // Two OKs, one for each place without a row. The same text is reported twice, and neither
    // report stops the rename.
    driver_->AnswerMessage(mrOk);
    driver_->AnswerMessage(mrOk);
    editor.lblsCustom1DblClick(editor.lblsCustom[2]);
    EXPECT_EQ(editor.lblsCustom[2]->text(), "Partner Tier");
    driver_->AnswerMessage(mrOk);
    editor.Exit1->trigger();
  });
  EXPECT_THAT(MessageTexts(),
              ElementsAre("Are you sure you want to change this field to Partner Tier ?", missing,
                          missing, kRestart));
  EXPECT_EQ(Dictionary("sCustom3"), "Partner Tier|True|True|True");
  // Selected by field name alone, because the row now carries the table name 'accounts', which the
  // CustomDefs helper does not ask for. It keeps its old caption "Partner".
  EXPECT_THAT(LocalRows("select FieldCaption from CustomDefs where FieldName = 'sCustom3'"),
              ElementsAre("Partner"));
}

TEST_F(CustomFieldsTest, DisplayBoxesWriteOnlyAfterACustomTabWasEntered) {
  Start();
  RunEditor([this](TfrmCustomAccountFields& editor) {
    // Still loading: a click stores nothing.
    editor.chkDisplaysCustom[0]->click();
    EXPECT_FALSE(editor.Changed());
    EXPECT_EQ(CustomDefs("sCustom1"), "Sector|True");
    editor.PageControl1->setCurrentWidget(editor.tsOthers);
    // The second click on this box. The first unticked it without storing anything, so this one
    // ticks it again and writes True, which is why the row still reads "Sector|True" although
    // Changed() is now set.
    editor.chkDisplaysCustom[0]->click();
    EXPECT_TRUE(editor.Changed());
    EXPECT_EQ(CustomDefs("sCustom1"), "Sector|True");
    EXPECT_EQ(Dictionary("sCustom1"), "Sector|True|True|True");
    editor.PageControl1->setCurrentWidget(editor.tsOthers2);
    editor.chkDisplayCustomShortNotes->click();
    EXPECT_EQ(CustomDefs("CustomShortNotes"), "Short Notes|False");
    // All three dictionary flags follow the box, while the alias stays.
    EXPECT_EQ(Dictionary("CustomShortNotes"), "Short Notes|False|False|False");
    driver_->AnswerMessage(mrOk);
    editor.Exit1->trigger();
  });
  EXPECT_THAT(MessageTexts(), ElementsAre(kRestart));
}

TEST_F(CustomFieldsTest, HidingOthers2IsKeptInCompDetailsAndShownOnTheNextOpening) {
  Start();
  // The file has to exist for the tab settings to be kept. It starts without a CustomFields
  // section, and its other section must survive the write.
  WriteCompDetails("[CompanyDetails]\nName=Lindqvist Trading\n");
  RunEditor([this](TfrmCustomAccountFields& editor) {
    editor.PageControl1->setCurrentWidget(editor.tsOthers2);
    // Acts on the current tab, so tsOthers2 has to be selected first.
    editor.DisableThisTab1->trigger();
    EXPECT_TRUE(editor.lblnCustom[0]->isHidden());
    EXPECT_TRUE(editor.txtCustomShortNotes->isHidden());
    EXPECT_TRUE(editor.cmddCustom[2]->isHidden());
    driver_->AnswerMessage(mrOk);
    editor.Exit1->trigger();
  });
  // The default is the opposite of the expected value, so the check fails if the key was never
  // written. The read after showing the fields again uses false for the same reason.
  EXPECT_FALSE(TIniFile(CompDetails()).ReadBool("CustomFields", "ShowAccountCustomTab2", true));
  EXPECT_EQ(TIniFile(CompDetails()).ReadString("CompanyDetails", "Name", ""), "Lindqvist Trading");

  driver_->ClearPrompts();
  RunEditor([this](TfrmCustomAccountFields& editor) {
    // Checked before any tab is entered: the stored setting is applied on opening. It affects the
    // second custom tab alone, so sCustom1's label stays shown.
    EXPECT_TRUE(editor.lblnCustom[0]->isHidden());
    EXPECT_TRUE(editor.chkDisplaydCustom[0]->isHidden());
    EXPECT_FALSE(editor.cmdShowAllOthers2->isHidden());
    EXPECT_TRUE(editor.cmdShowAllOthers1->isHidden());
    EXPECT_FALSE(editor.lblsCustom[0]->isHidden());
    editor.PageControl1->setCurrentWidget(editor.tsOthers2);
    SaveScreenshot(editor, "custom_account_fields_hidden");
    editor.cmdShowAllOthers2->click();
    EXPECT_TRUE(editor.cmdShowAllOthers2->isHidden());
    EXPECT_FALSE(editor.lblnCustom[0]->isHidden());
    driver_->AnswerMessage(mrOk);
    editor.Exit1->trigger();
  });
  EXPECT_TRUE(TIniFile(CompDetails()).ReadBool("CustomFields", "ShowAccountCustomTab2", false));
}

TEST_F(CustomFieldsTest, TabCaptionsAreWrittenOnlyWhenCompDetailsExists) {
  Start();
  RunEditor([this](TfrmCustomAccountFields& editor) {
    editor.PageControl1->setCurrentWidget(editor.tsOthers);
    // An empty caption gets a message instead of the question and leaves the editor unchanged, so
    // the same editor can go on to a valid one.
    driver_->AnswerInput(true, "");
    driver_->AnswerMessage(mrOk);
    editor.ChangeTabCaption1->trigger();
    EXPECT_FALSE(editor.Changed());
    driver_->AnswerInput(true, "Classification");
    driver_->AnswerMessage(mrYes);
    editor.ChangeTabCaption1->trigger();
    EXPECT_EQ(editor.PageControl1->tabText(editor.PageControl1->indexOf(editor.tsOthers)),
              "Classification");
    // Hiding without the file hides the fields for now and writes nothing.
    editor.DisableThisTab1->trigger();
    EXPECT_TRUE(editor.lblsCustom[0]->isHidden());
    driver_->AnswerMessage(mrOk);
    editor.Exit1->trigger();
  });
  // Neither the new caption nor the hiding creates the file.
  EXPECT_FALSE(std::filesystem::exists(CompDetails()));
  EXPECT_EQ(MessageTexts().front(), "You have not typed in a name for this tab caption");

  WriteCompDetails("[CustomFields]\nShowAccountCustomTab1=0\n");
  driver_->ClearPrompts();
  RunEditor([this](TfrmCustomAccountFields& editor) {
    EXPECT_TRUE(editor.lblsCustom[0]->isHidden());
    editor.PageControl1->setCurrentWidget(editor.tsOthers);
    driver_->AnswerInput(true, "Classification");
    driver_->AnswerMessage(mrYes);
    // Changing the caption of a hidden tab also turns it back on: the file started with
    // ShowAccountCustomTab1=0 and reads true afterwards.
    editor.ChangeTabCaption1->trigger();
    driver_->AnswerMessage(mrOk);
    editor.Exit1->trigger();
  });
  TIniFile ini(CompDetails());
  EXPECT_EQ(ini.ReadString("CustomFields", "CustomTab1Caption", ""), "Classification");
  EXPECT_TRUE(ini.ReadBool("CustomFields", "ShowAccountCustomTab1", false));
  // Only the renamed tab gets a caption key.
  EXPECT_FALSE(ini.ValueExists("CustomFields", "CustomTab2Caption"));
}

}  // namespace
}  // namespace dorvik
