// TfrmQuotations: the module window in which a sales user keeps the quotations of an account:
// the quotation list of one account ("Quotation History"), one quotation's header ("Main View"),
// its lines with the price list ("Product Info") and the lines with the quotation's totals
// ("Extended Product View"). One instance at most, an MDI child of the main window, on the data
// module's cdsQuotations and cdsQuotationDetails (and the shared product list cdsProducts).
//
// The record operations act on the inner tab shown. Lines are priced with line_pricing.h;
// every save or delete of a line renumbers the quotation's lines 1..n and the data module sums
// them into the header.
//
// The "Lease Options" page is built by TLeaseOptions (quote_lease_options.h) and offered only when
// CompDetails.ini asks for it. A double click on the extended product view records the line in
// the account's install base (quote_install_base.h). Print and Preview print the current
// quotation through QuotesReport, laid out by the report template RunningOptions\TemplateFile
// (default QuoteTemplates/Basic Quote Without Notes.rtm) loaded before every print. Seams left
// for later modules: the date and project link buttons (visit reports).
//
// Everything runs on the GUI thread; messages go through the UiDriver (caption "Dorvik",
// information icon).
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>
#include <functional>
#include <memory>
#include <string>

#include "client/core/base/frm_sub_form.h"
#include "client/sales/quotes/quote_lease_options.h"
#include "engine/include/marl/table.h"
#include "platform/db/data_source.h"
#include "platform/office/reports/report.h"
#include "platform/office/reports/report_designer.h"
#include "platform/ui/action.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup.h"
#include "platform/ui/dialogs.h"
#include "relay/client_dataset.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmQuotations : public TfrmSubForm {
  Q_OBJECT

 public:
  // Builds the window on the running data module and runs its creation (FormCreate), which
  // reads the QuotationsScreen flags once and acts on them.
  // Requires: dmDbiSoloDorvik() exists and outlives the window.
  explicit TfrmQuotations(QWidget* owner = nullptr);
  ~TfrmQuotations() override;

  // ---- Tabs --------------------------------------------------------------------------------
  QTabWidget* PgCtrlQuotations = nullptr;
  QWidget* tsMainView = nullptr;       // "Main View"
  QWidget* tsPartsInfo = nullptr;      // "Product Info"
  QWidget* tsPartsForQuote = nullptr;  // "Extended Product View"
  QWidget* tsLeaseOptions = nullptr;   // "Lease Options"

  // Main View.
  TDBEdit *txtAccountName = nullptr, *txtContactName = nullptr, *txtQuoteRef = nullptr,
          *txtQuoteTitle = nullptr, *txtQuoteNo = nullptr, *txtQuotationDate = nullptr;
  QToolButton *cmdSelectAccountName = nullptr, *cmdSelectContactName = nullptr;
  TDBLookupComboBox* cboCurrency = nullptr;
  TDBText *lblTotalNetPrice = nullptr, *lblTotalDiscPrice = nullptr, *lblTotalOtherCosts = nullptr,
          *lblGrandTotal = nullptr;
  TDBGrid* DbGrdQuotePartsList = nullptr;  // "Products For This Quote"
  QGroupBox *grpDorvikQuote = nullptr, *grpWordQuote = nullptr;
  TButton *cmdSelectTemplate = nullptr, *cmdDesignQuote = nullptr,
          *cmdConfigWordTemplates = nullptr, *cmdSendToWord = nullptr;
  TButton *cmdLinkToProject = nullptr, *cmdQuotationDate = nullptr, *cmdRefresh = nullptr;
  // "View Current Quote in MS Word"; like cmdRefresh it is never shown.
  TButton* cmdViewCurrentQuote = nullptr;

  // Product Info.
  TDBEdit *txtPartNo = nullptr, *txtDescription = nullptr;
  TDBNumericEdit *txtUnitCost = nullptr, *txtQty = nullptr, *txtPercent = nullptr,
                 *txtOtherCosts = nullptr;
  TDBMemo* memLineItemNotes = nullptr;
  QLineEdit* txtOverrideNetPrice = nullptr;
  TDBText *lblNetPrice = nullptr, *lblDiscPrice = nullptr, *lblOtherCosts = nullptr,
          *lblTotal = nullptr;
  TDBGrid* DbGrdAllParts = nullptr;
  QLineEdit *txtDescSearch = nullptr, *txtPartNoSearch = nullptr;
  QToolButton *cmdSearchByDesc = nullptr, *cmdSearchByPartNo = nullptr;
  TDBLookupComboBox* dbLckGroups = nullptr;
  TButton* cmdViewAllParts = nullptr;

  // Extended Product View.
  TDBGrid* DbGrdPartForQuote = nullptr;
  TDBText *lblExtNetPrice = nullptr, *lblExtDiscPrice = nullptr, *lblExtOtherCosts = nullptr,
          *lblExtTotal = nullptr, *lblExtQuantity = nullptr;
  QLabel* lblNoOfItems = nullptr;

  // The controls of the "Lease Options" page (owned by the page).
  TLeaseOptions* LeaseOptions = nullptr;

  // The line notes of the quotation report, in the engine's "Memory" database.
  marl::TMarlTable tblLineItems;

  TDataSource dsQuotations, dsQuotationDetails, dsProducts, dsProductGroups, dsCurrency;

  // The printed quotation: pipelines "Quotations" (the current quotation), "QuoteDetails" (its
  // lines, with the captions of the lease options' field looks) and "InMemLineItems"
  // (tblLineItems). Its layout always comes from the template file.
  TReport QuotesReport{"QuotesReport"};
  // "Quotation Templates|*.rtm", in QuoteTemplates/.
  TOpenDialog OpenTemplate1;
  // The report designer on QuotesReport, made by cmdDesignQuoteClick (null before).
  std::unique_ptr<TReportDesigner> QuoteDesigner;

  // actSendToWord (the direct build; invisible), actViewQuotation (Ctrl+Alt+V) and
  // actPrintQuotation (Ctrl+Alt+P), which do nothing.
  TActionList* ActionList1 = nullptr;
  TAction *actSendToWord = nullptr, *actViewQuotation = nullptr, *actPrintQuotation = nullptr;

  // ---- Window state ------------------------------------------------------------------------
  int NextItemNo = 0;
  bool TextLine = false;
  // The working document QuoteTemplates/TempHolder/MainQuote.docx holds the Word document of
  // the quotation FWordDocQuoteNo, to be stored into that quotation (and no other) at its next
  // save. Cleared by New, Cancel and Save on the Main View.
  bool FWordDocPending = false;
  std::string FWordDocQuoteNo;
  bool FSendingToWord = false;  // a "Send To MS Word" run is in progress
  bool PriceListSortDescending = false;
  bool LineEntryReadOnly = false;  // all four document buttons "Read Only"
  bool TabsRemoved = false;        // all four "Disabled": no record command acts

  // The QuotationsScreen flags as read at creation.
  struct TOpeningFlags {
    bool edit_record = true, new_record_with_data = false, import_account_info = false,
         import_contact_info = false, new_blank_record = false;
  };
  TOpeningFlags OpeningFlags;

  // ---- Base form operations ----------------------------------------------------------------
  bool NewRecord() override;
  bool CancelEdit() override;
  bool DeleteRecord() override;
  bool SaveRecord() override;
  void SetupWindow() override;
  void FormCreate() override;
  void FormShow() override;
  void FormClose(TCloseAction& action) override;
  void FormActivate();
  // The report to the screen (maximised, 100 %) or to the printer, after the line notes are
  // rebuilt and the template loaded. DesignReport is not offered here.
  void PrintPreview() override;
  void PrintReport() override;
  // Uploads HTMLDocs/Quotations.html after its question; the transfer's end is told.
  void ExportUploadHtml() override;

  // ---- The printed quotation ---------------------------------------------------------------
  // RunningOptions\TemplateFile loaded into QuotesReport; false after the message
  // "The current template file is not valid or can not be found...".
  bool LoadQuoteReportTemplate();
  // The full path of the template file (the setting or its default).
  static std::string QuoteReportTemplateFile();
  // Asks for a template in QuoteTemplates/ and writes its path to RunningOptions\TemplateFile.
  void SelectQuoteReportTemplate();
  void cmdSelectTemplateClick();
  // The report designer (not modal) on the loaded template; the user saves from it.
  void cmdDesignQuoteClick();
  void QuotesReportPreviewFormCreate(TReportPreview& preview);

  // ---- The Word documents ------------------------------------------------------------------
  // "Send To MS Word": stores a pending document, posts the quotation, then builds its document
  // afresh (keeping the notes part of a stored one) into the working file and opens it on the
  // desktop; the quotation is left in editing so that its next save stores the document. A
  // click while a run is in progress does nothing.
  void cmdSendToWordClick();
  // The document built directly from the quotation and its lines (no templates), written to
  // TempDocs/Quotation.docx and opened; stored nowhere. Nothing without lines. No control
  // shows it.
  void BuildWordQuotation();
  static bool ReadQuotesFormatWordTable();
  // Stores a pending document, then the template dialog TfrmQuoteConfigScreen, modal.
  void cmdConfigWordTemplatesClick();
  void CreateWordQuotation();
  void UpdateWordQuotation();
  // TempDocs/<file_name> with the header and the one record of the current quotation (its
  // account and contact made current first); false after "Error occured while creating the
  // Export file".
  bool WriteQuoteMergeFile(const std::string& file_name);
  // TempDocs/<file_name> with the quotation's lines (see QuoteLinesFileText).
  void WriteQuoteLinesFile(const std::string& file_name, const std::string& currency);
  // The record line of Quote.csv for the quotation row of cdsLiveQuery.
  std::string BuildQuoteMergeRow();
  // False after "There is no Quotation to send to MS Word" when the quotation has no QuoteNo.
  bool HasQuoteNo();
  bool HasQuoteLines();
  static std::string GetMainQuoteTemplate();
  static std::string GetProductTableTemplate();
  static std::string GetEndingNotesTemplate();
  // QuoteTemplates/TempHolder/MainQuote.docx (the folder made when missing).
  static std::string WorkingDocumentPath();
  // Writes the quotation's stored document to the working file; true (and pending) when there
  // was one.
  bool FetchStoredWordDocument(const std::string& quote_no);
  // The working file into Template of the quotation being edited, when it is the pending
  // document's quotation.
  void StoreWordDocument();
  // Stores a pending document and saves the quotation; errors are not reported.
  void SavePendingWordDocument();
  // The working file into Template (StoreWordDocument) and the quotation posted, with the
  // blob fields sent; errors are not reported.
  void StoreWordDocumentAndPost();
  void ClearPendingWordDocument();
  // Opens the working file on the desktop; false after the message that no word processor can
  // be started.
  bool OpenStoredWordDocument();
  // Fetches the quotation's stored document into the working file, opens it and leaves the
  // quotation in editing, so that its next save stores what the user changed there. Told when
  // there is no quotation or no stored document.
  void ViewStoredWordQuotation();
  void cmdViewCurrentQuoteClick();
  // The end of a viewing: "Do you want to save any changes to the Word Document ?" Yes stores
  // the working file and saves the quotation, No or Cancel cancels its edit. Nothing unless the
  // quotation is being edited.
  void cmdRefreshClick();
  // The summary statement Data/Letters/QuoteSummary.rtf in the word processor (through the
  // window registry), modal; the word processor's own Save writes it.
  void EditSummaryStatement();
  void cmdEditSummaryStatementClick();
  void ViewEditthesummarystatement1Click();
  // The direct build when the quotation has lines.
  void actSendToWordExecute();
  void ViewWordDoc1Click();

  // ---- Main View ---------------------------------------------------------------------------
  void SaveQuotation();
  void DeleteQuotation();
  void StartQuotationFromAccount();
  void StartQuotationFromContact();
  void cmdSelectAccountNameClick();
  void cmdSelectContactNameClick();
  // The date dialog; OK puts the quotation into editing with the chosen date, not posted.
  void cmdQuotationDateClick();
  void cmdLinkToProjectClick();
  // The project picker on the quotation's account ("QLinkToProject" layout); OK stores the
  // project's id and name: posted at once on a browsed quotation, left for the user's save on
  // one being edited. Without an account (or quotation list) only its message.
  void LinkQuoteToProject();
  void DbiMainGridDblClick();
  void DbGrdQuotePartsListDblClick();
  // Records the extended product view's current line in the install base.
  void DbGrdPartForQuoteDblClick();
  void ResetGridHeaders1Click();

  // ---- Lines and pricing -------------------------------------------------------------------
  void NewLine();
  void cmdAddPartClick();
  void txtPartNoKeyUp();
  // Derives the discount from the override box; true when an override is in effect.
  // `was_number` turns false when the box held text that is no number (the box is emptied).
  bool DeriveDiscountFromOverride(bool& was_number);
  // Prices the current line; false after the pricing message.
  bool PriceLine();
  void txtOverrideNetPriceKeyPress();
  void SaveLine();
  void DeleteLine();
  void RenumberQuoteLines();
  // Hands every line box's typed text to its field (what moving the focus does).
  void CommitLineBoxes();

  // ---- Price list --------------------------------------------------------------------------
  void SearchPriceList(const char* field, const std::string& text);
  void cmdSearchByDescClick();
  void cmdSearchByPartNoClick();
  void dbLckGroupsClick();
  void cmdViewAllPartsClick();
  void DbGrdAllPartsTitleClick(TColumn& column);

  // Rebuilds tblLineItems (engine "Memory" database) from the lines that have notes.
  void BuildLineItemsTable();

  // The tab the record commands act on.
  QWidget* ActiveInnerTab() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetupTabs();
  void SetupMainView();
  void SetupProductInfo();
  void SetupPartsForQuote();
  void BindFields();
  void ReadOpeningFlags();
  void ActOnOpeningFlags();
  void ApplyScreenConfiguration();
  void SetLineEntryReadOnly();
  void LoadGridLayouts();
  void SaveGridLayouts();
  void OpenQuotationsShowingHistory(const std::string& account_no);
  bool LineBeingChanged() const;
  void CountVisibleLines();
  void ReportState(TDataSet& dataset);
  void ShowRefusal(TRelayClientDataSet& dataset);
  void SetUpQuotesReport();
  void SetupDocumentCommands();
  void PrintQuotation(TReportDevice device);

  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik
