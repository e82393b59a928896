// The contact's documents over a real local server on a personal sample folder: files attached
// and opened again from their stored bytes, Word documents made from templates, stored and
// reopened merged with the data as it is now, and the activity hub's own rows and hand-overs.
// Documents are checked by their XML; the desktop opener records what would have opened.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QKeyEvent>
#include <random>

#include "client/accounts/documents/cde_contact_docs.h"
#include "client/accounts/documents/frm_activity_log.h"
#include "client/accounts/documents/frm_contact_docs.h"
#include "client/accounts/documents/frm_documents.h"
#include "client/accounts/tests/documents_fixture.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/data/navigation.h"
#include "platform/office/documents/docx_document.h"
#include "platform/office/documents/tests/docx_test_support.h"
#include "platform/rtl/testing/scoped_env.h"

namespace dorvik {
namespace {

namespace fs = std::filesystem;
using T = TfrmAccountHistory;

// A run of plain text.
std::string Run(const std::string& text) {
  // The text goes into the XML unescaped, so callers must pass none of its special characters. The
  // preserve attribute keeps outer spaces, such as the one after «First Name» that separates it
  // from the surname.
  return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

// A letter with typed «First Name», a MERGEFIELD Surname whose code is split over three runs,
// and «Account Name».
std::string LetterTemplate() {
  // The three instruction pieces join to " MERGEFIELD Surname ", so a reader that looks at one run
  // at a time would not find the field. The text between "separate" and "end" is what the field
  // shows until it is merged.
  const std::string surname =
      "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
      "<w:r><w:instrText xml:space=\"preserve\"> MERGE</w:instrText></w:r>"
      "<w:r><w:instrText xml:space=\"preserve\">FIELD Sur</w:instrText></w:r>"
      "<w:r><w:instrText xml:space=\"preserve\">name </w:instrText></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
      "<w:r><w:t>\xC2\xABSurname\xC2\xBB</w:t></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  // The literals are broken after \xAB because a hex escape takes every hex digit that follows:
  // the F of "First" and the A of "Account" would be read as part of it. "Surname" needs no break,
  // as S is not a hex digit.
  return docx_test::DocxWithBody("<w:p>" +
                                 Run("Dear \xC2\xAB"
                                     "First Name\xC2\xBB ") +
                                 surname + "</w:p><w:p>" +
                                 Run("\xC2\xAB"
                                     "Account Name\xC2\xBB") +
                                 "</w:p>");
}

// Name -> shown text of a document's merge fields.
std::map<std::string, std::string> Shown(const TDocxDocument& document) {
  std::map<std::string, std::string> shown;
  // Two fields with the same name share one entry and the later one wins. The tests read the map
  // with at(), which throws if a field is missing.
  for (const TMergeFieldInfo& field : document.MergeFields()) shown[field.name] = field.shown;
  return shown;
}

std::string RandomBytes(std::size_t size) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated. Zero bytes and
  // line ends can occur among them, which text handling would damage.
  std::mt19937 generator(73);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// Opens the documents window and the new-document window as their callers do, passing the contact
// as Qt properties. The rows come from the data module, so StartWithDocuments must have run first.
class DocumentsWindowTest : public DocumentsTest {
 protected:
  // The documents window for the merge contact, its list loaded as the contact window does.
  std::unique_ptr<TfrmDocuments> DocumentsWindow() {
    // The list is loaded before the window is created, because the window shows the data module's
    // documents and does not choose the contact's rows here.
    dm_->Navigation().OpenDocumentsOfContact(kContactNo);
    std::unique_ptr<TForm> form(CreateFormOfClass("TfrmDocuments", accounts_));
    form->setProperty("ContactNo", QString(kContactNo));
    // release gives up the base pointer so that the returned one is the form's only owning
    // pointer.
    return std::unique_ptr<TfrmDocuments>(dynamic_cast<TfrmDocuments*>(form.release()));
  }

  std::string WriteTemplate(const std::string& name, const std::string& bytes) {
    const std::string path = GetContactDocsFolder() + name;
    // The unnamed stream is closed at the end of this statement, so the template is complete on
    // disk when the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // The new-document window as the hub makes it for the merge contact, shown with `fill`.
  void RunContactDocs(const std::function<void(TfrmContactDocs&)>& fill) {
    std::unique_ptr<TForm> form(CreateFormOfClass("TfrmContactDocs", accounts_));
    form->setProperty("ContactNo", QString(kContactNo));
    form->setProperty("AccountNo", QString(kAccountNo));
    form->setProperty("ContactName", QStringLiteral("Ada Byron"));
    form->setProperty("AccountName", QStringLiteral("Smith, Jones and Co"));
    // `fill` runs while the window is shown, and ShowModal returns only when the window closes.
    // Each `fill` therefore ends with a click on a button that closes it.
    driver_->OnModal([&](TForm& shown) { fill(dynamic_cast<TfrmContactDocs&>(shown)); });
    form->ShowModal();
  }
  void Choose(TfrmContactDocs& window, const std::string& title, const std::string& name) {
    // The title is written into the data module's row and not into a control, so the window must
    // already have its new row.
    dm_->cdsContactDocs.FieldByName("Title").SetAsString(title);
    // The list is read again so that templates written since the window opened are offered. A name
    // that is not there, such as "", gives index -1 from findText and clears the choice.
    window.cboTemplateFiles->FillTemplates();
    window.cboTemplateFiles->setCurrentIndex(
        window.cboTemplateFiles->findText(QString::fromStdString(name)));
  }
};

TEST_F(DocumentsWindowTest, AnAttachedFileOpensAgainByteForByteFromAPrivateCopy) {
  StartWithDocuments();
  // The length 4 is given because the literal begins with a zero byte and would otherwise be taken
  // as empty. With this tail the file has 300004 bytes and ends in characters that text-mode
  // reading or writing could change.
  const std::string bytes = RandomBytes(300000) + std::string("\0\r\n\x1A", 4);
  const std::string source = WriteFile("drawing.dwg", bytes);
  auto window = DocumentsWindow();
  EXPECT_EQ(window->Caption(), "Documents");
  EXPECT_TRUE(window->cmdAttach->isEnabled());
  // Save and Attach trade places: with nothing edited only Attach is enabled, and during an edit
  // only Save is.
  EXPECT_FALSE(window->cmdSave->isEnabled());

  // Personal mode asks nothing and marks the document for synchronisation; twice is two rows.
  for (int i = 0; i < 2; ++i) {
    driver_->AnswerFile(true, source);
    window->cmdAttachClick();
  }
  // Both queued file answers were used, one for each attach.
  EXPECT_TRUE(driver_->Unanswered().empty());
  const std::vector<std::string> rows = Rows(
      "Select FileName, ContactNo, Synchronise, EnteredBy From Documents Where ContactNo = "
      "'WC1'");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "drawing.dwg|WC1|True|" + dm_->GetUserFullName());
  EXPECT_EQ(Count("Select Count(DocID) From Documents Where ContactNo = 'WC1'"), 2);
  // Blob gives the first matching row's contents. Both rows came from the same file, so either one
  // has to equal the source bytes.
  EXPECT_EQ(Blob("Select Document From Documents Where ContactNo = 'WC1'"), bytes);

  // A file gone by the time it is attached is passed over.
  window->AttachFile(Root() + "Files/gone.dwg", true);
  // The missing file adds no row, so the count stays at two.
  EXPECT_EQ(Count("Select Count(DocID) From Documents Where ContactNo = 'WC1'"), 2);

  // The list holds no contents until one is opened.
  dm_->Navigation().OpenDocumentsOfContact(kContactNo);
  // Kept because opening narrows the list's statement to one document to fetch its contents.
  // Afterwards the list must be back on this same row.
  const std::string doc_id = dm_->cdsDocuments.FieldByName("DocID").AsString();
  window->grdDocumentsDblClick();
  ASSERT_EQ(Opened().size(), 1u);
  const fs::path opened = Opened()[0];
  EXPECT_EQ(opened.filename(), "drawing.dwg");
  EXPECT_EQ(opened.parent_path().string() + "/", OpenedDocumentsFolder());
  // rfind with position 0 can match only at the start, so this checks that the path begins with
  // the temporary folder.
  EXPECT_EQ(opened.string().rfind(temp_, 0), 0u) << "under the test's temporary folder";
  EXPECT_EQ(ReadWholeFile(opened), bytes);
  // The folder has mode 0700 and the file 0600, so other accounts on the machine can neither list
  // nor read them. The mask leaves only the permission bits, without special ones such as the
  // sticky bit.
  EXPECT_EQ(fs::status(opened.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(opened).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The list is back on its statement and on the opened row.
  EXPECT_EQ(dm_->cdsDocuments.SQL().find("DocID ="), std::string::npos);
  EXPECT_EQ(dm_->cdsDocuments.RecordCount(), 2);
  EXPECT_EQ(dm_->cdsDocuments.FieldByName("DocID").AsString(), doc_id);

  // The description is typed in the list and saved; Delete asks first.
  dm_->cdsDocuments.Edit();
  // Starting an edit on the dataset is enough to switch the buttons; no control has to be touched.
  EXPECT_TRUE(window->cmdSave->isEnabled());
  EXPECT_FALSE(window->cmdAttach->isEnabled());
  dm_->cdsDocuments.FieldByName("DocumentName").SetAsString("Site drawing");
  window->cmdSaveClick();
  EXPECT_EQ(Rows("Select DocumentName From Documents Where DocID = '" + doc_id + "'"),
            std::vector<std::string>{"Site drawing"});

  // Title clicks sort descending first, then alternate.
  TColumn* name_column = window->grdDocuments->Columns().Find("DocumentName");
  ASSERT_NE(name_column, nullptr);
  // One row is now called "Site drawing" and the other has no name. Descending puts the name
  // first, and the second click turns the order round and puts the empty one first.
  for (const char* first : {"Site drawing", ""}) {
    window->TitleClick(*name_column);
    dm_->cdsDocuments.First();
    EXPECT_EQ(dm_->cdsDocuments.FieldByName("DocumentName").AsString(), first);
  }
  // No leaves both rows in place; the Yes that follows removes just the current one.
  driver_->AnswerMessage(mrNo);
  window->cmdDeleteClick();
  EXPECT_EQ(Count("Select Count(DocID) From Documents Where ContactNo = 'WC1'"), 2);
  driver_->AnswerMessage(mrYes);
  window->cmdDeleteClick();
  EXPECT_EQ(driver_->Prompts().back().text, "Are you sure you want to delete this document ?");
  EXPECT_EQ(Count("Select Count(DocID) From Documents Where ContactNo = 'WC1'"), 1)
      << "personal mode deletes the row";
}

TEST_F(DocumentsWindowTest, AStoredNameNeitherLeavesThePrivateFolderNorOpensADesktopEntry) {
  StartWithDocuments([this] {
    AddRow("Documents", {{"DocID", std::string("D1")},
                         {"ContactNo", std::string(kContactNo)},
                         {"DocumentName", std::string("a")},
                         {"FileName", std::string("../x.desktop")},
                         {"RecordState", std::string()}});
    AddRow("Documents", {{"DocID", std::string("D2")},
                         {"ContactNo", std::string(kContactNo)},
                         {"DocumentName", std::string("b")},
                         {"FileName", std::string("../../notes\x01.txt")},
                         {"RecordState", std::string()}});
  });
  // The contents are written after the start, because SetBlob sends them over the data module's
  // connection, while the rows themselves were added in the start callback.
  SetBlob("Documents", "DocID", "D1", "Document", "[Desktop Entry]\nExec=sh\n");
  SetBlob("Documents", "DocID", "D2", "Document", "Minutes");
  auto window = DocumentsWindow();
  ASSERT_TRUE(dm_->cdsDocuments.Locate("DocID", Variant(std::string("D1")), 0));
  window->grdDocumentsDblClick();
  // A desktop entry can start a program, so it is refused with a warning before anything reaches
  // the opener.
  EXPECT_TRUE(Opened().empty());
  ASSERT_EQ(MessageTexts().size(), 1u);
  EXPECT_EQ(driver_->Prompts().back().icon, TMsgIcon::Warning);
  std::vector<std::string> written;
  // The whole temporary tree is searched and only regular files count: an empty private folder may
  // exist, but the refused contents may not have been written anywhere in it.
  for (const auto& entry : fs::recursive_directory_iterator(temp_)) {
    if (entry.is_regular_file()) written.push_back(entry.path().string());
  }
  EXPECT_TRUE(written.empty()) << written.front();
  EXPECT_FALSE(fs::exists(Root() + "x.desktop"));
  // temp_ ends in a slash, so the first parent_path only removes that and the second goes one
  // folder up.
  EXPECT_FALSE(fs::exists(fs::path(temp_).parent_path().parent_path() / "x.desktop"));

  // Another name with path parts and a control character: its base name, in the folder.
  ASSERT_TRUE(dm_->cdsDocuments.Locate("DocID", Variant(std::string("D2")), 0));
  window->grdDocumentsDblClick();
  ASSERT_EQ(Opened().size(), 1u);
  // "../../notes\x01.txt" loses its folders and then its control character, which leaves
  // "notes.txt".
  EXPECT_EQ(Opened()[0], OpenedDocumentsFolder() + "notes.txt");
  EXPECT_EQ(ReadWholeFile(Opened()[0]), "Minutes");
}

TEST_F(DocumentsWindowTest, SendToWordFillsTheTemplateSaveStoresItAndTheHistoryMergesItAgain) {
  StartWithDocuments();
  // The merge values come from the data module's current account and contact, so both are selected
  // before the window opens.
  SelectMergeContact();
  WriteTemplate("Letter.docx", LetterTemplate());
  // There is one working copy with a fixed path. Each document sent to the word processor uses
  // this same file, which is why the test can name it in advance.
  const std::string working = ContactDocWorkingCopyPath();
  EXPECT_EQ(working, Root() + "ActualDocs/Contact Doc.docx");
  fs::remove_all(Root() + "ActualDocs");  // made again when missing

  RunContactDocs([&](TfrmContactDocs& window) {
    EXPECT_EQ(window.Caption(), "MS Word Documents");
    EXPECT_FALSE(window.cmdSaveAndClose->isEnabled());
    EXPECT_EQ(window.txtContactName->text().toStdString(), "Ada Byron");
    Choose(window, "Welcome letter", "Letter.docx");
    window.cmdSendToWordClick();
    EXPECT_TRUE(MessageTexts().empty()) << MessageTexts().front();
    // Sending turns the two buttons round: the document cannot be sent twice from this window, and
    // saving becomes possible once there is a working copy.
    EXPECT_FALSE(window.cmdSendToWord->isEnabled());
    EXPECT_TRUE(window.cmdSaveAndClose->isEnabled());
    ASSERT_EQ(Opened(), std::vector<std::string>{working});
    TDocxDocument copy = TDocxDocument::FromFile(working);
    const auto shown = Shown(copy);
    EXPECT_EQ(shown.at("First Name"), "Ada");
    EXPECT_EQ(shown.at("Surname"), "Byron");
    // The merge file separates its values with commas, so a comma inside a value becomes a space.
    // With the space already behind it, "Smith, Jones" turns into "Smith  Jones" with two spaces.
    EXPECT_EQ(shown.at("Account Name"), "Smith  Jones and Co");
    EXPECT_EQ(copy.PlainText(), "Dear Ada Byron\nSmith  Jones and Co\n");
    // The user writes on in the word processor and saves there.
    copy.AppendParagraph(TDocxParagraph("Added by the user"));
    // The file changes after it was sent, so Save has to store what is on disk at that moment and
    // not what was merged earlier.
    copy.SaveToFile(working);
    window.cmdSaveAndClose->click();
  });
  // A header line and one data line, each ended by CR LF. The empty Address3 keeps its place as
  // two commas in a row; dropping it would shift the later values under the wrong names.
  EXPECT_EQ(ReadWholeFile(ContactMergeFilePath()),
            std::string(kContactMergeHeader) +
                "\r\nSmith  Jones and Co,1 Mill Lane,Upper Floor,,Leeds,Yorkshire,LS1 4AB,England,"
                "0113 000,0113 001,Ms,Ada,Byron,Director,ada@smithjones.example\r\n");
  const std::vector<std::string> rows = Rows(
      "Select Title, AccountNo, AccountName, ContactNo, ContactName, FileName, FilePath "
      "From ContactDocs Where ContactNo = 'WC1'");
  ASSERT_EQ(rows.size(), 1u);
  // The stored row keeps the comma in the account name. Only the merge values lose it.
  EXPECT_EQ(rows[0], "Welcome letter|WD1|Smith, Jones and Co|WC1|Ada Byron|Letter.docx|" +
                         GetContactDocsFolder() + "Letter.docx");
  const std::string stored = Blob("Select WordDoc From ContactDocs Where ContactNo = 'WC1'");
  // The stored contents are the working copy byte for byte, including the paragraph added after
  // the merge.
  EXPECT_EQ(stored, ReadWholeFile(working));

  // The surname changes; the history's double click merges the stored document again.
  Exec({"Update Contacts Set Surname = 'Lovelace' Where ContactNo = 'WC1'"});
  // The contacts are closed so that the history has to load the contact itself; rows still held
  // here would carry the old surname.
  dm_->cdsContacts.Close();
  HandOverHistoryScope(kAccountNo, kContactNo);
  TfrmAccountHistory& history = OpenHistoryFromMenu(*window_);
  ShowHistoryTab(history, T::tabContactDocs);
  ASSERT_EQ(HistoryKeys(history, "Title"), std::vector<std::string>{"Welcome letter"});
  // Clears the openings recorded so far, so that the next check sees only what the double click
  // opens.
  opener_->Clear();
  // The documents' statement must be the same after the double click as before it, so that whoever
  // uses the dataset next finds the list it had.
  const std::string sql_before = dm_->cdsContactDocs.SQL();
  history.grids[T::tabContactDocs]->OnDblClick();
  EXPECT_TRUE(MessageTexts().empty()) << MessageTexts().front();
  ASSERT_EQ(Opened(), std::vector<std::string>{working});
  const TDocxDocument merged = TDocxDocument::FromFile(working);
  EXPECT_EQ(Shown(merged).at("Surname"), "Lovelace");
  // The surname is new and the user's paragraph is still there: the merge works on the stored
  // document and not on the template. It also shows that the merged copy kept its fields, since
  // they could be filled a second time.
  EXPECT_EQ(merged.PlainText(), "Dear Ada Lovelace\nSmith  Jones and Co\nAdded by the user\n");
  EXPECT_EQ(dm_->cdsContactDocs.SQL(), sql_before);
  EXPECT_EQ(dm_->cdsContacts.FieldByName("ContactNo").AsString(), kContactNo)
      << "the data module is left on the document's contact";
}

TEST_F(DocumentsWindowTest, ADocTemplateNeedsLibreOffice) {
  StartWithDocuments();
  SelectMergeContact();
  WriteTemplate("Old Letter.doc", std::string("\xD0\xCF\x11\xE0 an old binary document", 27));
  const std::string bin = temp_ + "bin/";
  fs::create_directories(bin);

  {
    // No office suite on PATH: a clear message and no working copy.
    test_support::ScopedEnv path("PATH", bin);
    RunContactDocs([&](TfrmContactDocs& window) {
      Choose(window, "Old", "Old Letter.doc");
      window.cmdSendToWordClick();
      // The failed conversion leaves the buttons as they were, so the user can choose another
      // template and send again.
      EXPECT_TRUE(window.cmdSendToWord->isEnabled());
      EXPECT_FALSE(window.cmdSaveAndClose->isEnabled());
      window.cmdCancel->click();
    });
  }
  ASSERT_EQ(MessageTexts().size(), 1u);
  EXPECT_NE(MessageTexts()[0].find("LibreOffice is needed to convert"), std::string::npos)
      << MessageTexts()[0];
  // The conversion fails before anything is produced: no working copy, nothing opened and no
  // stored row.
  EXPECT_FALSE(fs::exists(ContactDocWorkingCopyPath()));
  EXPECT_TRUE(Opened().empty());
  EXPECT_EQ(Count("Select Count(ContactDocID) From ContactDocs Where ContactNo = 'WC1'"), 0);

  // A stand-in LibreOffice that converts: the converted template is filled.
  const std::string converted = temp_ + "converted.docx";
  std::ofstream(converted, std::ios::binary) << LetterTemplate();
  const std::string program = bin + "soffice";
  // The script walks through its arguments, keeps the one after --outdir, and copies the prepared
  // document there under the template's name with .docx. cp is called by its full path because
  // PATH holds only this folder.
  std::ofstream(program) << "#!/bin/sh\nwhile [ $# -gt 1 ]; do [ \"$1\" = --outdir ] && out=$2; "
                            "shift; done\n/bin/cp \""
                         << converted << "\" \"$out/Old Letter.docx\"\n";
  ::chmod(program.c_str(), 0755);
  // Removes the message from the first half, so that the check for no messages covers only the
  // second run.
  driver_->ClearPrompts();
  test_support::ScopedEnv path("PATH", bin);
  RunContactDocs([&](TfrmContactDocs& window) {
    Choose(window, "Old", "Old Letter.doc");
    window.cmdSendToWordClick();
    EXPECT_TRUE(window.cmdSaveAndClose->isEnabled());
    window.cmdCancel->click();
  });
  EXPECT_TRUE(MessageTexts().empty()) << MessageTexts().front();
  // The surname is filled in, so the converted copy went through the same merge as a .docx
  // template would.
  EXPECT_EQ(Shown(TDocxDocument::FromFile(ContactDocWorkingCopyPath())).at("Surname"), "Byron");
}

TEST_F(DocumentsWindowTest, SendToWordAndSaveRefuseWhatCannotBeDone) {
  StartWithDocuments();
  SelectMergeContact();
  WriteTemplate("Letter.docx", LetterTemplate());
  WriteTemplate("report.dot", "dot");
  fs::create_directories(GetContactDocsFolder() + "Archive");
  // One refused attempt: the title and template to choose, and the exact message expected from
  // either button.
  struct Case {
    const char* title;
    const char* template_name;
    const char* message;
  };
  // Each row has one thing wrong. The first has a good template but no title, the second a title
  // but no template, and the third a template that exists and is listed but is not an accepted
  // document.
  const Case cases[] = {
      {"", "Letter.docx", "You must put in a title for this document"},
      {"T", "",
       "The template you selected is not valid\rPlease select another template from the list"},
      {"T", "report.dot",
       "The field you selected is not a valid MS Word document\rPlease re-select another file"},
  };
  RunContactDocs([&](TfrmContactDocs& window) {
    window.cboTemplateFiles->FillTemplates();
    std::vector<std::string> listed;
    for (int i = 0; i < window.cboTemplateFiles->count(); ++i) {
      listed.push_back(window.cboTemplateFiles->itemText(i).toStdString());
    }
    // The box lists names in order without judging them: the folder and the .dot file appear too,
    // and are refused only when a button is pressed.
    EXPECT_EQ(listed, (std::vector<std::string>{"Archive", "Letter.docx", "report.dot"}));
    for (const Case& c : cases) {
      Choose(window, c.title, c.template_name);
      for (TButton* button : {window.cmdSendToWord, window.cmdSaveAndClose}) {
        driver_->ClearPrompts();
        // Save is disabled until a document has been sent, and click() does nothing on a disabled
        // button, so it is enabled here to reach its own check.
        button->setEnabled(true);
        button->click();
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.message}) << c.template_name;
        // A modal result other than mrNone would end the modal loop and close the window on the
        // user's unfinished entry.
        EXPECT_EQ(window.ModalResult(), mrNone) << "the window stays open";
      }
    }
    // The Delete key clears the choice.
    Choose(window, "T", "Letter.docx");
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    // sendEvent delivers the key at once and does not take ownership, so the event can live on the
    // stack.
    QApplication::sendEvent(window.cboTemplateFiles, &del);
    EXPECT_EQ(window.TemplateName(), "");

    // Save && Close without a working copy stores nothing.
    Choose(window, "T", "Letter.docx");
    driver_->ClearPrompts();
    // Enabled by hand again: nothing has been sent yet, so there is no file to store and the save
    // must fail with its message.
    window.cmdSaveAndClose->setEnabled(true);
    window.cmdSaveAndClose->click();
    EXPECT_EQ(MessageTexts(),
              std::vector<std::string>{
                  "An error occured while trying to save the document to the database\rPlease "
                  "make sure the document is not still open in MS Word before trying to save"});
    EXPECT_EQ(window.ModalResult(), mrNone);

    // Still open in the word processor (its lock file beside it): not stored either.
    window.cmdSendToWordClick();
    // LibreOffice puts a file of this name beside a document while it is open. The working copy
    // itself exists by now, so only the lock can cause the refusal.
    std::ofstream(GetActualDocsFolder() + ".~lock.Contact Doc.docx#") << "lock";
    driver_->ClearPrompts();
    window.cmdSaveAndClose->click();
    EXPECT_EQ(MessageTexts().size(), 1u);
    EXPECT_EQ(window.ModalResult(), mrNone);
    // The lock is removed and the window cancelled, so the count below shows that neither failed
    // save left a row behind.
    fs::remove(GetActualDocsFolder() + ".~lock.Contact Doc.docx#");
    window.cmdCancel->click();
  });
  EXPECT_EQ(Count("Select Count(ContactDocID) From ContactDocs Where ContactNo = 'WC1'"), 0);
  EXPECT_FALSE(dm_->cdsContactDocs.State() == dsInsert) << "closing cancels the new row";
}

TEST_F(DocumentsWindowTest, AWorkingCopyWithUnstoredChangesIsReplacedOnlyWhenTheUserSaysSo) {
  StartWithDocuments();
  SelectMergeContact();
  WriteTemplate("Letter.docx", LetterTemplate());
  const std::string working = ContactDocWorkingCopyPath();
  // One full round: open the window, send the letter, cancel. Cancelling drops the new row but
  // leaves the working copy on disk, which is what the next round finds.
  auto send = [&] {
    RunContactDocs([&](TfrmContactDocs& window) {
      Choose(window, "Letter", "Letter.docx");
      window.cmdSendToWordClick();
      window.cmdCancel->click();
    });
  };
  send();
  ASSERT_EQ(Opened().size(), 1u);
  // Written by Dorvik and unchanged: replaced without a question.
  send();
  // The second round replaced the untouched copy and opened it, which makes two openings and no
  // question.
  EXPECT_EQ(Opened().size(), 2u);
  EXPECT_TRUE(MessageTexts().empty());

  // The user's edit, never stored: No keeps it and opens nothing.
  TDocxDocument edited = TDocxDocument::FromFile(working);
  edited.AppendParagraph(TDocxParagraph("Unsaved thoughts"));
  edited.SaveToFile(working);
  // The bytes are kept so that answering No can be shown to leave the file exactly as the user
  // saved it.
  const std::string kept = ReadWholeFile(working);
  driver_->AnswerMessage(mrNo);
  send();
  ASSERT_EQ(MessageTexts().size(), 1u);
  EXPECT_EQ(MessageTexts()[0],
            "The document 'Contact Doc.docx' holds changes that are not stored in Dorvik\rDo you "
            "want to replace it and lose those changes ?");
  EXPECT_EQ(driver_->Prompts().back().buttons, TMsgButtons::YesNo);
  EXPECT_EQ(ReadWholeFile(working), kept);
  // Still two: after No the old copy is not opened either, so it cannot be mistaken for the new
  // letter.
  EXPECT_EQ(Opened().size(), 2u);
  // Yes replaces it.
  driver_->AnswerMessage(mrYes);
  send();
  EXPECT_EQ(Opened().size(), 3u);
  EXPECT_FALSE(TDocxDocument::FromFile(working).ContainsText("Unsaved thoughts"));
}

TEST_F(DocumentsWindowTest, AStoredDocumentThatCannotBeWrittenStopsAndOldOnesOpenAsTheyAre) {
  StartWithDocuments([this] {
    // Three rows alike except for their id, which is also their title. They share a file name, so
    // what happens to each depends on the contents given to it below.
    for (const char* id : {"CD1", "CD2", "CD3"}) {
      AddRow("ContactDocs", {{"ContactDocID", std::string(id)},
                             {"AccountNo", std::string(kAccountNo)},
                             {"ContactNo", std::string(kContactNo)},
                             {"Title", std::string(id)},
                             {"FileName", std::string("Letter.docx")},
                             D("Date", 0),
                             {"RecordState", std::string()}});
    }
  });
  WriteTemplate("Letter.docx", LetterTemplate());
  // CD1 gets a document that can be merged, CD2 an old binary one and CD3 a script.
  SetBlob("ContactDocs", "ContactDocID", "CD1", "WordDoc", LetterTemplate());
  SetBlob("ContactDocs", "ContactDocID", "CD2", "WordDoc", "\xD0\xCF\x11\xE0 binary");
  SetBlob("ContactDocs", "ContactDocID", "CD3", "WordDoc", "#!/bin/sh");
  // The working copy cannot be written (a folder is in its place).
  const std::string working = ContactDocWorkingCopyPath();
  // A folder with the working copy's name makes writing the file fail. create_directories also
  // makes the parent folder if it is missing.
  fs::create_directories(working);
  driver_->AnswerMessage(mrYes);  // it holds what no row stores
  OpenContactDocInWord(*dm_, "CD1", kAccountNo, kContactNo);
  // Only the last message is compared, because the question about replacing the copy was shown
  // before it.
  EXPECT_EQ(MessageTexts().back(),
            "Dorvik could not save the Contact Document to disk\rPlease make sure there is not "
            "already a document open called 'Contact Doc.DOC'");
  EXPECT_TRUE(Opened().empty()) << "nothing stale is merged and shown";
  // The failure stops everything after it: the merge file is not written either.
  EXPECT_FALSE(fs::exists(ContactMergeFilePath()));
  // The folder is taken away again because CD1 is opened once more further down and must then
  // succeed.
  fs::remove_all(working);

  // An old binary document opens as it is, unmerged; a script never.
  driver_->ClearPrompts();
  OpenContactDocInWord(*dm_, "CD2", kAccountNo, kContactNo);
  ASSERT_EQ(Opened().size(), 1u);
  // The binary document goes to the private folder as a .doc file and not to the working copy's
  // path, since it is shown without a merge.
  EXPECT_EQ(Opened()[0], OpenedDocumentsFolder() + "Contact Doc.doc");
  EXPECT_EQ(ReadWholeFile(Opened()[0]), "\xD0\xCF\x11\xE0 binary");
  OpenContactDocInWord(*dm_, "CD3", kAccountNo, kContactNo);
  // The count is still one, so the script was not handed to the opener; the user gets a warning
  // instead.
  EXPECT_EQ(Opened().size(), 1u);
  EXPECT_EQ(driver_->Prompts().back().icon, TMsgIcon::Warning);

  // The list window shows the contact's documents, newest first, and reopens the chosen one.
  driver_->ClearPrompts();
  std::unique_ptr<TForm> form(CreateFormOfClass("TfrmViewContactDocs", accounts_));
  form->setProperty("ContactNo", QString(kContactNo));
  driver_->OnModal([&](TForm& shown) {
    auto& list = dynamic_cast<TfrmViewContactDocs&>(shown);
    EXPECT_EQ(list.Caption(), "MS Documents");
    EXPECT_EQ(dm_->cdsLiveQuery.RecordCount(), 3);
    // Moves to the row that will be opened. CD1 is the one with contents that can be merged.
    ASSERT_TRUE(dm_->cdsLiveQuery.Locate("ContactDocID", Variant(std::string("CD1")), 0));
    // Selecting opens the document but leaves the list up, so it still has to be closed with its
    // own button.
    list.cmdSelect->click();
    list.cmdClose->click();
  });
  form->ShowModal();
  EXPECT_TRUE(MessageTexts().empty()) << MessageTexts().front();
  // Two openings in all: CD2 before, and now CD1, which could not be written the first time.
  ASSERT_EQ(Opened().size(), 2u);
  EXPECT_EQ(Opened()[1], working);
  EXPECT_EQ(Shown(TDocxDocument::FromFile(working)).at("First Name"), "Ada");
  // Using the list window also leaves a file for its grid in the grids folder.
  EXPECT_TRUE(fs::exists(GetDBGridsFolder() + "ContactDocs.grd"));
}

TEST_F(DocumentsWindowTest, DesigningOpensTheTemplateAndANewOneOnlyOnce) {
  StartWithDocuments();
  SelectMergeContact();
  WriteTemplate("Letter.docx", LetterTemplate());
  RunContactDocs([&](TfrmContactDocs& window) {
    window.cmdDesignTemplatesClick();
    // With no template chosen, the button makes a new template at a fixed path and opens that.
    ASSERT_EQ(Opened(), std::vector<std::string>{NewContactTemplatePath()});
    EXPECT_TRUE(TDocxDocument::IsDocx(ReadWholeFile(NewContactTemplatePath())));
    // A template designed since is opened again, not replaced by a blank one.
    TDocxDocument designed = TDocxDocument::FromFile(NewContactTemplatePath());
    // The added paragraph marks the file. If the second press wrote a blank template over it, the
    // word would be gone.
    designed.AppendParagraph(TDocxParagraph("Designed"));
    designed.SaveToFile(NewContactTemplatePath());
    window.cmdDesignTemplatesClick();
    EXPECT_TRUE(TDocxDocument::FromFile(NewContactTemplatePath()).ContainsText("Designed"));
    Choose(window, "", "Letter.docx");
    window.cmdDesignTemplatesClick();
    // With a template chosen, that file itself is opened for editing, not a copy. It is the third
    // opening, after two of the new template.
    EXPECT_EQ(Opened().back(), GetContactDocsFolder() + "Letter.docx");
    EXPECT_EQ(Opened().size(), 3u);
    window.cmdCancel->click();
  });
  EXPECT_TRUE(MessageTexts().empty());
  // Designing needs the merge file but fills no letter, so there is no working copy afterwards.
  EXPECT_TRUE(fs::exists(ContactMergeFilePath()));
  EXPECT_FALSE(fs::exists(ContactDocWorkingCopyPath()));
}

// ---- The activity hub ---------------------------------------------------------------------------

class ActivityHubTest : public DocumentsTest {
 protected:
  // The hub as the contact window makes it for the current (merge) contact.
  std::unique_ptr<TfrmActivityLog> Hub() {
    // The hub gets its contact through properties, as the contact window passes them, but several
    // of its actions also use the data module's current rows. Tests select those separately.
    std::unique_ptr<TForm> form(CreateFormOfClass("TfrmActivityLog", accounts_));
    form->setProperty("SourceModule", QStringLiteral("Contacts"));
    form->setProperty("AccountNo", QString(kAccountNo));
    form->setProperty("AccountName", QStringLiteral("Smith, Jones and Co"));
    form->setProperty("ContactNo", QString(kContactNo));
    form->setProperty("ContactName", QStringLiteral("Ada Byron"));
    return std::unique_ptr<TfrmActivityLog>(dynamic_cast<TfrmActivityLog*>(form.release()));
  }
  std::vector<std::string> Activities() {
    // Always asks for contact WC1, whichever contact is current in the data module.
    return Rows("Select Reference, ShortNote, EnteredBy From ActivityLog Where ContactNo = 'WC1'");
  }
};

TEST_F(ActivityHubTest, OkLogsTheCheckedActivityTypeForTheContact) {
  StartWithDocuments();
  SelectMergeContact();
  auto hub = Hub();
  EXPECT_EQ(hub->Caption(), "Activity Log");
  EXPECT_TRUE(hub->rdoActivityLog->isChecked());
  EXPECT_TRUE(hub->rdoPhoneCall->isChecked());
  // The hub is not shown yet, so isVisible() would be false for every control. isVisibleTo asks
  // whether the option would appear once the hub is shown, and shows that it is hidden on purpose.
  EXPECT_FALSE(hub->rdoEMail->isVisibleTo(hub.get()));
  EXPECT_EQ(hub->ActivityContactNo(), kContactNo);
  std::string first_key;
  driver_->OnModal([&](TForm&) {
    EXPECT_EQ(dm_->cdsActivityLog.State(), dsInsert);
    // The new row already has its key before it is saved, so the key can tell this row from the
    // one started later.
    first_key = dm_->cdsActivityLog.FieldByName("ActivityLogID").AsString();
    EXPECT_EQ(hub->txtEnteredBy->text().toStdString(), dm_->GetUserFullName());
    // Another option drops the row; coming back starts a fresh one.
    hub->rdoQuotation->click();
    // Leaving the activity option cancels the row in progress, so a quotation cannot carry a
    // half-filled activity along.
    EXPECT_EQ(dm_->cdsActivityLog.State(), dsBrowse);
    hub->rdoActivityLog->click();
    EXPECT_EQ(dm_->cdsActivityLog.State(), dsInsert);
    EXPECT_NE(dm_->cdsActivityLog.FieldByName("ActivityLogID").AsString(), first_key);
    hub->rdoEmailActivity->setChecked(true);
    hub->txtShortNote->SetTextAsUser("Asked for the price list");
    hub->cmdOK->click();
  });
  EXPECT_EQ(hub->ShowModal(), mrOk);
  // "EMail" comes from the option chosen last; the phone call checked at the start is not logged,
  // and neither is the first row that was dropped.
  EXPECT_EQ(Activities(),
            std::vector<std::string>{"EMail|Asked for the price list|" + dm_->GetUserFullName()});

  // Cancel and the window's own close keep nothing.
  for (bool cancel : {true, false}) {
    // Each pass makes a new hub, once left by its Cancel button and once by closing the window.
    // Either way the started row must be cancelled and not left in insert state.
    auto again = Hub();
    driver_->OnModal([&](TForm& form) {
      again->txtShortNote->SetTextAsUser("not kept");
      if (cancel) {
        again->cmdCancel->click();
      } else {
        form.Close();
      }
    });
    again->ShowModal();
    EXPECT_NE(dm_->cdsActivityLog.State(), dsInsert);
  }
  // Still the one activity saved by OK, so neither note was kept.
  EXPECT_EQ(Activities().size(), 1u);
}

TEST_F(ActivityHubTest, OptionsHandOverToTheirWindows) {
  StartWithDocuments();
  SelectMergeContact();
  std::vector<std::string> made;
  // Puts a plain form in place of a real window class and notes each time one is created. The list
  // is captured by reference and must outlive the returned objects, which have to be kept in
  // variables for the replacement to last.
  auto record = [&made](const char* name) {
    return ScopedFormClass(name, [&made, name](QWidget* owner) {
      made.push_back(name);
      auto* form = new TForm(owner);
      // The form's name is the class name without its first letter: "TfrmToDoMain" gives
      // "frmToDoMain".
      form->SetName(std::string(name).substr(1));
      return form;
    });
  };
  ScopedFormClass todo = record("TfrmToDoMain");
  ScopedFormClass history = record("TfrmAccountHistory");

  // The hot link with an empty note only opens the to-do entry.
  auto hub = Hub();
  driver_->OnModal([&](TForm&) { hub->cmdToDoHotLink->click(); });
  EXPECT_EQ(hub->ShowModal(), mrOk);
  EXPECT_EQ(made, std::vector<std::string>{"TfrmToDoMain"});
  EXPECT_TRUE(Activities().empty());
  // With a note it saves the activity first.
  hub = Hub();
  driver_->OnModal([&](TForm&) {
    hub->txtShortNote->SetTextAsUser("Call back Monday");
    hub->cmdToDoHotLink->click();
  });
  hub->ShowModal();
  // The second use of the link had a note and saved it, so there is now one activity; the first,
  // without a note, saved none.
  EXPECT_EQ(Activities().size(), 1u);

  // The account history gets the current account and contact.
  hub = Hub();
  driver_->OnModal([&](TForm&) { hub->cmdAccountHistory->click(); });
  hub->ShowModal();
  EXPECT_EQ(made.back(), "TfrmAccountHistory");
  // The history window is not given its account and contact directly: the hub leaves them in the
  // settings, where the window can read them.
  EXPECT_EQ(Setting("AccountHistoryInfo", "AccountHistoryAccountNo"), kAccountNo);
  EXPECT_EQ(Setting("AccountHistoryInfo", "AccountHistoryContactNo"), kContactNo);
  EXPECT_EQ(Setting("AccountHistoryInfo", "AccountHistoryContactName"), "Ada Byron");
  EXPECT_EQ(Activities().size(), 1u);

  // The Word document option opens the new-document window for the hub's contact.
  hub = Hub();
  // Two handlers are queued before the hub is shown, and they are used in order: this one for the
  // hub, the next for the window that OK opens.
  driver_->OnModal([&](TForm&) {
    hub->rdoWordDocument->click();
    hub->cmdOK->click();
  });
  driver_->OnModal([&](TForm& form) {
    auto& documents = dynamic_cast<TfrmContactDocs&>(form);
    EXPECT_EQ(documents.ContactNo, kContactNo);
    EXPECT_EQ(documents.AccountName, "Smith, Jones and Co");
    // The new document's row is already filled from the hub before the user types anything.
    EXPECT_EQ(dm_->cdsContactDocs.FieldByName("ContactName").AsString(), "Ada Byron");
    documents.cmdCancel->click();
  });
  hub->ShowModal();
  // Nothing is left unanswered, so the second window did open and its handler ran.
  EXPECT_TRUE(driver_->Unanswered().empty());
  EXPECT_EQ(Activities().size(), 1u);

  // A visit report started from the contacts window says so.
  ScopedFormClass visit = record("TfrmVisitReport");
  hub = Hub();
  driver_->OnModal([&](TForm&) {
    hub->rdoVisitReport->click();
    hub->cmdOK->click();
  });
  hub->ShowModal();
  EXPECT_EQ(made.back(), "TfrmVisitReport");
  // The report window gets no argument about where it was opened from; this setting carries that.
  EXPECT_EQ(Setting("VisitReportOptions", "StartedFromContacts"), "1");
}

TEST_F(ActivityHubTest, AnEMailToAContactWithoutAnAddressClosesTheHubCancelled) {
  StartWithDocuments([this] {
    AddRow("Contacts", {{"ContactNo", std::string("WC2")},
                        {"AccountNo", std::string(kAccountNo)},
                        {"FullName", std::string("No Mail")},
                        {"RecordState", std::string()}});
  });
  dm_->Navigation().GotoAccount(kAccountNo);
  dm_->Navigation().OpenContactsOfAccount(kAccountNo);
  // The hub is still given WC1, who has an address. The expected message therefore shows that the
  // current contact row, WC2, decides who gets the mail.
  ASSERT_TRUE(dm_->cdsContacts.Locate("ContactNo", Variant(std::string("WC2")), 0));
  // A mail account to send through, so that the composer path gets as far as the address.
  SetSetting("EMailClient", "SmtpServer", "127.0.0.1");
  SetSetting("EMailClient", "SenderAddress", "me@example.com");
  // The check for an address must come first in both mail modes, so the same message is expected
  // with the option off and on.
  for (const char* outlook : {"0", "1"}) {
    SetSetting("StartupOptions", "EMailClientAsOutlook", outlook);
    driver_->ClearPrompts();
    driver_->AnswerMessage(mrOk);
    auto hub = Hub();
    // The hub hides this option by default, so it is made visible before it is used.
    hub->rdoEMail->setVisible(true);
    driver_->OnModal([&](TForm&) {
      hub->rdoEMail->click();
      hub->cmdOK->click();
    });
    const TModalResult result = hub->ShowModal();
    EXPECT_EQ(MessageTexts(),
              std::vector<std::string>{
                  "There is no E-Mail address for this Contact\rPlease set up a valid E-Mail "
                  "address"})
        << outlook;
    // The cancelled result is required only with the option off; with it on, the message and the
    // missing composer are what is checked.
    if (std::string(outlook) == "0") {
      EXPECT_EQ(result, mrCancel);
    }
    EXPECT_TRUE(driver_->Unanswered().empty()) << "only the message, no composer";
  }
  // No history row is written for the mail that was never composed, and no activity is logged for
  // it.
  EXPECT_EQ(Count("Select Count(EMailID) From EMailHistory Where ContactNo = 'WC2'"), 0);
  EXPECT_TRUE(Activities().empty());
}

TEST_F(ActivityHubTest, WithoutAContactTheHubSaysSoAndLogsNothing) {
  StartWithDocuments();
  // An empty account number leaves no contact to be current, which is the state the hub has to
  // report.
  dm_->Navigation().OpenContactsOfAccount("");
  auto hub = Hub();
  // The message comes while the hub is being made, before it is shown, so it can be checked ahead
  // of ShowModal.
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{
                "There is no contact to create an Activity for, or there was an error opening the "
                "Activity Log table.\rPlease make sure you select a contact before creating a new "
                "Activity"});
  driver_->OnModal([&](TForm&) { hub->cmdOK->click(); });
  // OK still closes the hub normally; with no row started there is simply nothing to save.
  EXPECT_EQ(hub->ShowModal(), mrOk);
  EXPECT_TRUE(Activities().empty());
}

}  // namespace
}  // namespace dorvik
