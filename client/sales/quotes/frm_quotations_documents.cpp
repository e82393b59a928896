// The quotations window's document commands around the stored Word document: viewing it and
// ending the viewing, the summary statement of the direct build, the window's actions and the
// HTML upload of the quotation history.
#include <QTextEdit>
#include <memory>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/data/cde_safe_open.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/sales/quotes/frm_quotations.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "platform/office/rtf/rtf.h"
#include "platform/os/paths.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr char kExportQuestion[] =
    "Are you sure you want to export the Quotation data in the Quotation History grid to a HTML "
    "page ?";
constexpr char kNoQuoteToView[] =
    "There is no quotation available to view in MS Word\rMake sure you have a quotation open "
    "before trying to view it";
constexpr char kNotStoredAsWord[] =
    "The current quote does not appear to be have been saved in the MS Word format\rPlease make "
    "sure you have first used the 'Send To MS Word' button to export to Word and then save it to "
    "the database";
constexpr char kNoWordProcessor[] =
    "Unable to load the MS Word application needed for this function\rMake sure you have MS Word "
    "installed on your computer";
constexpr char kSaveWordChanges[] = "Do you want to save any changes to the Word Document ?";
constexpr char kSummaryStatement[] = "QuoteSummary.rtf";

}  // namespace

// cmdRefresh and tsMainView must already be built when this runs: both pointers start as null and
// are used here without a test.
void TfrmQuotations::SetupDocumentCommands() {
  cmdRefresh->setText(QStringLiteral("Refresh After Viewing in MS Word"));
  cmdRefresh->SetHint("Refresh after viewing a quote in MS Word");
  connect(cmdRefresh, &QPushButton::clicked, this,
          [this] { RunGuarded([this] { cmdRefreshClick(); }); });
  cmdViewCurrentQuote =
      NewControl<TButton>(tsMainView, "cmdViewCurrentQuote", "View Current Quote in MS Word");
  cmdViewCurrentQuote->SetHint("View the Word document stored with this quotation");
  cmdViewCurrentQuote->hide();
  connect(cmdViewCurrentQuote, &QPushButton::clicked, this,
          [this] { RunGuarded([this] { cmdViewCurrentQuoteClick(); }); });

  ActionList1 = new TActionList(this);
  actSendToWord = ActionList1->Add("actSendToWord", "");
  actSendToWord->SetHint("Start up MSWord and view the current quotation");
  actSendToWord->SetVisible(false);
  actSendToWord->OnExecute = [this] { actSendToWordExecute(); };
  // Keys of the window that do nothing. The main window holds the same keys (price list, visit
  // report); a key held twice runs neither, so in this window they reach no other command.
  actViewQuotation = ActionList1->Add("actViewQuotation", "");
  actViewQuotation->SetHint("View the current quotation prior to printing");
  actViewQuotation->SetShortCut("Ctrl+Alt+V");
  actPrintQuotation = ActionList1->Add("actPrintQuotation", "");
  actPrintQuotation->SetHint("Print the current quotation");
  actPrintQuotation->SetShortCut("Ctrl+Alt+P");
  // With this shortcut context a key works only while the focus is in this window or one of its
  // children. Qt also needs the action added to the widget itself for that, so both calls are
  // required for each action.
  for (TAction* action : ActionList1->Actions()) {
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
  }

  // The outcome of an upload is told through these two callbacks, so they are set up before
  // ExportUploadHtml can start one. They capture nothing and so do not depend on the window's
  // state.
  NMFTP1.OnFailure = [] { SalesInform("The file could not be uploaded"); };
  NMFTP1.OnSuccess = [] { SalesInform("File uploaded successfully"); };
}

void TfrmQuotations::ExportUploadHtml() { UploadHtmlPage(kExportQuestion, "Quotations.html"); }

// ---- The stored document in the word processor -----------------------------------------------

bool TfrmQuotations::OpenStoredWordDocument() {
  // The guard is a local, so it lasts until the function returns or throws, with the opening of
  // the document inside its span.
  TCursorGuard hourglass(TCursor::crHourGlass);
  return OpenWrittenDocument(WorkingDocumentPath(), kNoWordProcessor);
}

// Starts a viewing that cmdRefreshClick ends. The order is store, fetch, open, edit: each step
// that fails returns early, so the quotation is put into editing only once its document is open.
void TfrmQuotations::ViewStoredWordQuotation() {
  TRelayClientDataSet& quotes = dm_.cdsQuotations;
  const std::string quote_no = CurrentText(quotes, "QuoteNo");
  if (quote_no.empty()) {
    SalesInform(kNoQuoteToView);
    return;
  }
  // The fetch overwrites the working file: a document built for this quotation and not yet
  // stored is stored first, as every other document command does.
  SavePendingWordDocument();
  // A false result means the quotation has no stored document, so there is nothing to open and the
  // user is told to send it to Word first.
  if (!FetchStoredWordDocument(quote_no)) {
    SalesInform(kNotStoredAsWord);
    return;
  }
  if (!OpenStoredWordDocument()) return;
  // Editing is what lets the next save take the document in, and cmdRefreshClick does nothing
  // without it. A quotation already being edited keeps its edit.
  if (!IsEditing(quotes)) quotes.Edit();
}

void TfrmQuotations::cmdViewCurrentQuoteClick() { ViewStoredWordQuotation(); }

// If the user has already saved or cancelled, the quotation is no longer in editing and the method
// leaves at once, without a question and without touching the pending mark.
void TfrmQuotations::cmdRefreshClick() {
  TRelayClientDataSet& quotes = dm_.cdsQuotations;
  if (!IsEditing(quotes)) return;
  try {
    // Only Yes stores the working file. No and Cancel share the other branch, which drops the
    // whole unposted edit of the quotation, including changes typed into its other fields.
    if (MessageBox(kSaveWordChanges, kDorvik, TMsgIcon::Question, TMsgButtons::YesNoCancel) ==
        mrYes) {
      StoreWordDocumentAndPost();
    } else {
      quotes.Cancel();
    }
  } catch (const std::exception&) {
  }
  // Reached after every answer, so that a later save does not take the working file for a document
  // still waiting to be stored.
  ClearPendingWordDocument();
}

// ---- The summary statement -------------------------------------------------------------------

void TfrmQuotations::EditSummaryStatement() {
  // The folder is joined to the file name with no separator between them, so GetLettersFolder has
  // to return a path that ends in one.
  const std::string folder = GetLettersFolder();
  const std::string path = folder + kSummaryStatement;
  // The word processor is created by its class name, so this code needs no header of that window.
  // The unique_ptr destroys the form when the method ends, after the modal run.
  std::unique_ptr<TForm> processor(CreateFormOfClass("TfrmWordProcessor", this));
  // Without the file, or without a RichEdit1 in the form, the window still opens, just with
  // nothing loaded by this method.
  if (FileExists(path)) {
    if (auto* editor = processor->FindComponent<QTextEdit>("RichEdit1")) {
      LoadRichTextFile(path, *editor->document());
      // Filling the document can mark it as modified. Clearing the mark makes only the user's own
      // typing count as a change.
      editor->document()->setModified(false);
    }
  }
  // The settings travel as named Qt properties, so a misspelt name would compile and simply go
  // unread. They are set before ShowModal, because that call does not return until the window is
  // closed.
  processor->setProperty("OpenDialogInitialDir", QString::fromStdString(folder));
  processor->setProperty("OpenDialogFileName", QString::fromLatin1(kSummaryStatement));
  processor->setProperty("SaveDialogInitialDir", QString::fromStdString(folder));
  processor->setProperty("SaveDialogFileName", QString::fromLatin1(kSummaryStatement));
  processor->setProperty("NoCloseQuestion", true);
  processor->ShowModal();
}

void TfrmQuotations::cmdEditSummaryStatementClick() { EditSummaryStatement(); }
void TfrmQuotations::ViewEditthesummarystatement1Click() { EditSummaryStatement(); }

// ---- The direct build's entries --------------------------------------------------------------

void TfrmQuotations::actSendToWordExecute() {
  // Active is tested first, so the count is asked only of an open dataset. With no lines the
  // command ends silently.
  TRelayClientDataSet& lines = dm_.cdsQuotationDetails;
  if (lines.Active() && lines.RecordCount() > 0) BuildWordQuotation();
}

void TfrmQuotations::ViewWordDoc1Click() { actSendToWordExecute(); }

}  // namespace dorvik
