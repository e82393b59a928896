// The "Lease Options" page of the quotations window: three lease rates of the current quotation
// line with the quarterly value each gives, the line's maintenance and two numeric custom values.
// The page exists only for a company whose CompDetails.ini says ShowLeaseOptionTab=true in its
// [LeaseOptions] section; the option titles come from that section, the captions and visibility
// of the line's fields from the local CustomDefs rows of the table "QuoteDetails", which also
// rename or hide fields of the quotation report's line data.
//
// TLeaseOptions builds the page's controls on a page widget the window owns and binds them to the
// window's data source of the lines; the window calls the loading steps when it is shown.
#pragma once

#include <QLabel>
#include <QObject>
#include <array>
#include <map>
#include <string>

#include "platform/db/data_source.h"
#include "platform/rtl/currency.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"

namespace dorvik {

// The quarterly value of a lease option: total × rate ÷ 1000, worked on the fixed-point total
// (the rate taken to six decimals) and held to four decimals, an exact half going to the even
// neighbour. Raises EConvertError when the result does not fit a Currency.
Currency LeaseQuarterlyValue(Currency total, double rate);

// How the quotation report shows one field of its line data ("QuoteDetails" pipeline).
struct TReportFieldLook {
  std::string alias;  // the caption the report prints; the field's name unless renamed
  bool visible = true;
};

class TLeaseOptions : public QObject {
  Q_OBJECT

 public:
  // Builds the controls on `page` (which gets their layout and owns this object) bound to
  // `lines`.
  TLeaseOptions(QWidget* page, TDataSource& lines);

  TDBText* dblblProductCost = nullptr;          // "Product Cost": the line's Total
  std::array<QLabel*, 3> lblOptionTitle{};      // lblOption1Title .. 3
  std::array<QLabel*, 3> lblOptionLeaseRate{};  // "Option n Lease Rate"
  std::array<TDBNumericEdit*, 3> txtOptionLeaseRate{};
  std::array<TButton*, 3> cmdOptionLeaseRate{};
  std::array<QLabel*, 3> lblOptionQtrRate{};  // "Option n Qtr Rate"
  std::array<TDBNumericEdit*, 3> txtOptionQtrRate{};
  QLabel* lblMaintenance = nullptr;
  TDBNumericEdit* txtMaintenance = nullptr;
  std::array<QLabel*, 2> lblnCustom{};  // "Custom 1", "Custom 2"
  std::array<TDBNumericEdit*, 2> txtnCustom{};

  // The field captions of the quotation report's line data after LoadReportFieldCaptions, keyed
  // by field name (empty before: the report keeps its own names).
  std::map<std::string, TReportFieldLook> ReportLineFields;

  // True when the program folder's CompDetails.ini exists and its [LeaseOptions]
  // ShowLeaseOptionTab is true.
  static bool PageWanted();

  // The "QuoteDetails" rows of CustomDefs: a visible row's FieldCaption becomes its label's
  // caption, an invisible row hides the label and the field's boxes (and the rate's button).
  // A table that cannot be opened gives its message once and changes nothing.
  void LoadCustomCaptions();
  // The non-empty Option1Title .. Option3Title of [LeaseOptions] as the title labels' captions.
  void LoadOptionTitles();
  // Fills ReportLineFields from the line dataset's fields and the "QuoteDetails" rows of
  // CustomDefs (a row naming no line field is passed over); Insert_Date, Update_Date and
  // IPLocation are hidden. A table that cannot be opened leaves ReportLineFields as it was.
  void LoadReportFieldCaptions(TDataSet& lines);

  // Works out option `option` (0..2): without a positive Total the message "There is no product
  // price available yet..."; an empty rate does nothing; otherwise, while the line is edited or
  // inserted, its LeaseOption<n>QtrValue := LeaseQuarterlyValue(Total, rate).
  void cmdOptionLeaseRateClick(int option);

 protected:
  // Enter in a rate box clicks its option's button.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TDataSource& lines_;
};

}  // namespace dorvik
