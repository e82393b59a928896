// TfrmProducts: the module window "Price List", in which the company's catalogue of products
// (cdsProducts, key PartNo) and their named groups (cdsProductGroups) are kept. An MDI child of
// the main window. The data module refuses changes outside personal mode without the access
// rights "FullAccessRights" (and a new product offline with its own message first), sends every
// posted change at once and marks deleted rows.
//
// Opening the window sets the number of decimals every window of the client shows for currency
// amounts (0 with RunningOptions\UseWholeNumbers, else 2). The twelve "Price List" entries of the
// local DisplayDefs table make boxes read-only or disabled; all twelve disabled remove both pages.
//
// The price list prints through ppProductReport (pipeline "Price_List"), laid out by
// Data/Reports/Templates/PriceList.rtm loaded before every print or design. The export uploads
// HTMLDocs/Price List.html as found.
//
// Everything runs on the GUI thread; messages go through the UiDriver (caption "Dorvik").
#pragma once

#include <QGroupBox>
#include <QLineEdit>
#include <QToolButton>
#include <array>
#include <functional>
#include <string>

#include "client/core/base/frm_sub_form.h"
#include "client/core/base/local_picklist.h"
#include "client/core/base/zb_highlight_db_edit.h"
#include "platform/db/data_source.h"
#include "platform/office/reports/report.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_lookup.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmProducts : public TfrmSubForm {
  Q_OBJECT

 public:
  // Builds the window and runs FormCreate.
  // Requires: dmDbiSoloDorvik() exists and outlives the window.
  explicit TfrmProducts(QWidget* owner = nullptr);
  ~TfrmProducts() override;

  // ---- Detail page -------------------------------------------------------------------------
  TDBEdit *txtPartNo = nullptr, *txtDescription = nullptr, *txtShippingInfo = nullptr,
          *txtWebLink = nullptr;
  TDBNumericEdit *txtUnitCost = nullptr, *txtPackQuantity = nullptr, *txtShippingCost = nullptr,
                 *txtSupportCosts = nullptr;
  TZBHighlightDBEdit* txtTechnicalSupport = nullptr;
  QToolButton* cmdTechnicalSupport = nullptr;  // "Change Name"
  QToolButton* cmdWWW = nullptr;
  TDBMemo* memNotes = nullptr;
  TButton* cmdAddTimeStamp = nullptr;  // "Date/Time Stamp"
  TLocalPicklist* pckProductType = nullptr;
  QGroupBox* grpProductGroups = nullptr;  // "Product Groups"
  TDBLookupComboBox* cboGroupRef = nullptr;
  TButton* cmdAddToGroup = nullptr;  // "Groups ..."
  TButton* Button1 = nullptr;        // "View A Group ..."
  QLineEdit* txtDetailPartSearch = nullptr;
  QToolButton* cmdDetailPartSearch = nullptr;

  // ---- Summary page ------------------------------------------------------------------------
  QLineEdit *txtPartNoSearch = nullptr, *txtDescriptionSearch = nullptr;
  QToolButton *cmdPartNoSearch = nullptr, *cmdDescriptionSearch = nullptr;

  TDataSource dsProducts, dsProductGroups;

  // The product list's report; its layout comes from PriceList.rtm.
  TReport ppProductReport{"ppProductReport"};

  // The twelve screen-configuration keys of the module "Price List", in their order, and the
  // states read for them ("Enabled" when missing or when the table cannot be read).
  static const std::array<const char*, 12>& FieldStateKeys();
  std::array<std::string, 12> FieldStates;
  bool TabsRemoved = false;

  // How a checked web address reaches the desktop (TdmDbiSoloDorvik::OpenDocument); tests
  // record it instead. Answers whether the desktop took it.
  std::function<bool(const std::string& address)> OpenWebAddress;

  // ---- Base form operations ----------------------------------------------------------------
  bool NewRecord() override;
  bool CancelEdit() override;
  bool DeleteRecord() override;
  // Posts the product and sends it. A part number another product has already (also a marked
  // one) is refused before the post with "This part number already exists..."; any other
  // failure shows its own cause. Either way the row stays in editing and the answer is false.
  bool SaveRecord() override;
  void SetupWindow() override;
  void ExportUploadHtml() override;
  // PriceList.rtm loaded (its errors logged by the template error dialog), then the report to
  // the screen (maximised, 100 %), to the printer, or into the designer (modal; its Save writes
  // the template back to PriceList.rtm).
  void PrintPreview() override;
  void PrintReport() override;
  void DesignReport() override;
  void ppProductReportPreviewFormCreate(TReportPreview& preview);
  void FormCreate() override;
  void FormShow() override;
  void FormActivate();

  // ---- Commands ----------------------------------------------------------------------------
  void cmdWWWClick();
  void cmdAddToGroupClick();
  void Button1Click();
  void txtTechnicalSupportDblClick();
  void cmdTechnicalSupportClick();
  void cmdAddTimeStampClick();
  void cmdPartNoSearchClick();
  void cmdDescriptionSearchClick();
  void cmdDetailPartSearchClick();
  // Moves the product list to the first product whose `field` begins with `text`, ignoring
  // case; true when found. An empty text finds nothing.
  bool FindProductStarting(const char* field, const std::string& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildDetailPage();
  void BuildSummaryPage();
  void BindControls();
  void ReadFieldStates();
  void ApplyFieldStates();
  // The employee picked in the employee search (by its EmployeeID) becomes the product's
  // technical support, the product put into editing.
  void SetTechnicalSupport(const std::string& employee_id);
  void PickTechnicalSupport();
  bool PartNumberTaken(const std::string& part_no);
  void ReportState();
  void LoadProductReportTemplate();

  TdmDbiSoloDorvik& dm_;
  // The part number of the row when its editing began, and whether its send was refused.
  std::string edit_key_;
  bool refused_row_ = false;
  // Read Only technical support: the box's double-click and Enter do nothing.
  bool tech_support_keys_ = true;
};

}  // namespace dorvik
