/*
 * Builds the controls of a page of lease options, binds them to the lines' data source and works
 * out quarterly values in whole-number arithmetic. After construction, the loading methods rename
 * or hide controls from CompDetails.ini or from CustomDefs, a data module table that is opened on
 * first use and left open. At run time Enter in a rate box goes through eventFilter to the
 * button's Click and so to cmdOptionLeaseRateClick, which calls LeaseQuarterlyValue and writes the
 * result to the line's field.
 */
#include "client/sales/quotes/quote_lease_options.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <cmath>
#include <optional>

#include "client/core/base/cde_captions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/os/paths.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr char kNoProductPrice[] =
    "There is no product price available yet\rPlease select your product before the lease options";
constexpr char kCustomDefsFailed[] =
    "An error occured while opening the Custom fields table\rYour cutom fields will not work "
    "correctly until this error is fixed";
constexpr char kCustomTable[] = "QuoteDetails";

// The rate's scale: six decimals.
constexpr std::int64_t kRateScale = 1000000;

// a / b rounded to the nearest whole number, an exact half to the even neighbour (b > 0).
__int128 DivideToEven(__int128 a, __int128 b) {
  // Division truncates toward zero and leaves a remainder with the sign of a. For -7 / 2, q is -3
  // and r becomes 1; twice that equals b and q is odd, so the result is -4. For 5 / 2, q is 2,
  // already even, and stays.
  __int128 q = a / b;
  __int128 r = a % b;
  if (r < 0) {
    r = -r;
  }
  const __int128 twice = 2 * r;
  // The step's direction comes from a because q loses the sign at 0: -3 / 4 gives q = 0, twice the
  // remainder is 6, more than 4, and the result is -1.
  if (twice > b || (twice == b && (q % 2 != 0))) q += a < 0 ? -1 : 1;
  return q;
}

std::optional<std::string> CompDetailsPath() {
  std::optional<std::string> path = FindFileIgnoringCase(ProgramFolder(), "CompDetails.ini");
  if (!path.has_value() || !FileExists(*path)) return std::nullopt;
  return path;
}

// The data module's CustomDefs table, opened when closed.
marl::TMarlTable& OpenCustomDefs() {
  marl::TMarlTable& defs = dmDbiSoloDorvik()->tblCustomDefs;
  if (!defs.Active()) {
    defs.SetTableName("CustomDefs");
    defs.Open();
  }
  return defs;
}

}  // namespace

Currency LeaseQuarterlyValue(Currency total, double rate) {
  const double scaled_rate = std::nearbyint(rate * static_cast<double>(kRateScale));
  // This has to precede the cast to 64 bits below, which is undefined in C++ for NaN, infinity or
  // a value outside the type's range. The limit of 9.0e18 lies a little under the largest 64-bit
  // integer, about 9.22e18.
  if (!std::isfinite(scaled_rate) || std::fabs(scaled_rate) > 9.0e18) {
    throw EConvertError("The lease rate is out of range");
  }
  // A product of two 64-bit numbers can need up to 128 bits. With four decimals, a total of 1000
  // is 10000000 raw and a rate of 25.5 is 25500000 millionths; the product 255000000000000 divided
  // by 1000000000 is 255000, which reads as 25.5. Taking out the 1000 and the rate's scale in one
  // division means rounding just once.
  const __int128 product =
      static_cast<__int128>(total.Raw()) * static_cast<std::int64_t>(scaled_rate);
  const __int128 raw = DivideToEven(product, static_cast<__int128>(1000) * kRateScale);
  // Tested while still in 128 bits, since narrowing first would change a value too large to fit
  // and hide the overflow.
  if (raw > INT64_MAX || raw < INT64_MIN)
    throw EConvertError("The quarterly value is out of range");
  return Currency::FromRaw(static_cast<std::int64_t>(raw));
}

TLeaseOptions::TLeaseOptions(QWidget* page, TDataSource& lines) : QObject(page), lines_(lines) {
  auto number = [page, &lines](const std::string& name, const char* field) {
    auto* box = NewControl<TDBNumericEdit>(page, name.c_str());
    box->setMaximumWidth(110);
    box->SetDataSource(&lines);
    box->SetDataField(field);
    return box;
  };
  auto label = [page](const std::string& name, const std::string& caption, QWidget* buddy) {
    auto* l = NewControl<QLabel>(page, name.c_str(), QString::fromStdString(caption));
    if (buddy != nullptr) l->setBuddy(buddy);
    return l;
  };
  dblblProductCost = NewControl<TDBText>(page, "dblblProductCost");
  dblblProductCost->SetDataSource(&lines);
  dblblProductCost->SetDataField("Total");
  dblblProductCost->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  dblblProductCost->setMinimumWidth(90);

  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(8, 6, 8, 6);
  grid->setVerticalSpacing(4);
  grid->addWidget(label("lblProductCost", "Product Cost", nullptr), 0, 0);
  grid->addWidget(dblblProductCost, 0, 1);
  static const char* const kRateFields[] = {"Option1LeaseRate", "Option2LeaseRate",
                                            "Option3LeaseRate"};
  static const char* const kQtrFields[] = {"LeaseOption1QtrValue", "LeaseOption2QtrValue",
                                           "LeaseOption3QtrValue"};
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i + 1);
    txtOptionLeaseRate[i] = number("txtOption" + n + "LeaseRate", kRateFields[i]);
    txtOptionQtrRate[i] = number("txtOption" + n + "QtrRate", kQtrFields[i]);
    cmdOptionLeaseRate[i] =
        NewControl<TButton>(page, ("cmdOption" + n + "LeaseRate").c_str(), "Work Out");
    cmdOptionLeaseRate[i]->SetHint("Work out the quarterly value of lease option " + n);
    lblOptionTitle[i] = label("lblOption" + n + "Title", "Lease Option " + n + " Title", nullptr);
    QFont bold = lblOptionTitle[i]->font();
    bold.setBold(true);
    lblOptionTitle[i]->setFont(bold);
    lblOptionLeaseRate[i] =
        label("lblOption" + n + "LeaseRate", "Option " + n + " Lease Rate", txtOptionLeaseRate[i]);
    lblOptionQtrRate[i] =
        label("lblOption" + n + "QtrRate", "Option " + n + " Qtr Rate", txtOptionQtrRate[i]);
    // An option takes two rows, the title above its boxes: index 0 uses rows 1 and 2, index 2 rows
    // 5 and 6, which is why maintenance starts at row 7.
    const int row = 1 + i * 2;
    grid->addWidget(lblOptionTitle[i], row, 0, 1, 5);
    grid->addWidget(lblOptionLeaseRate[i], row + 1, 0);
    grid->addWidget(txtOptionLeaseRate[i], row + 1, 1);
    grid->addWidget(cmdOptionLeaseRate[i], row + 1, 2);
    grid->addWidget(lblOptionQtrRate[i], row + 1, 3);
    grid->addWidget(txtOptionQtrRate[i], row + 1, 4);
    cmdOptionLeaseRate[i]->OnClick = [this, i] { cmdOptionLeaseRateClick(i); };
    txtOptionLeaseRate[i]->installEventFilter(this);
  }
  txtMaintenance = number("txtMaintenance", "Maintenance");
  lblMaintenance = label("lblMaintenance", "Maintenance", txtMaintenance);
  grid->addWidget(lblMaintenance, 7, 0);
  grid->addWidget(txtMaintenance, 7, 1);
  for (int i = 0; i < 2; ++i) {
    const std::string n = std::to_string(i + 1);
    txtnCustom[i] = number("txtnCustom" + n, ("nCustom" + n).c_str());
    lblnCustom[i] = label("lblnCustom" + n, "Custom " + n, txtnCustom[i]);
    grid->addWidget(lblnCustom[i], 8 + i, 0);
    grid->addWidget(txtnCustom[i], 8 + i, 1);
  }
  grid->setRowStretch(10, 1);
  grid->setColumnStretch(5, 1);
}

// Static, so it can be asked before there is a page to build. A missing file gives false, and so
// does a missing key, through the default.
bool TLeaseOptions::PageWanted() {
  std::optional<std::string> path = CompDetailsPath();
  if (!path.has_value()) return false;
  return TIniFile(*path).ReadBool("LeaseOptions", "ShowLeaseOptionTab", false);
}

void TLeaseOptions::LoadCustomCaptions() {
  marl::TMarlTable* defs = nullptr;
  try {
    defs = &OpenCustomDefs();
  } catch (const std::exception&) {
    MessageBox(kCustomDefsFailed, kDorvik, TMsgIcon::Information);
    return;
  }
  struct Field {
    const char* name;
    QLabel* label;
    std::initializer_list<QWidget*> hidden;  // besides the label
  };
  // The rate entries list their button too, so hiding a rate also removes the means to compute
  // from it; the quarterly entries hide just the result box.
  const Field fields[] = {
      {"Option1LeaseRate", lblOptionLeaseRate[0], {txtOptionLeaseRate[0], cmdOptionLeaseRate[0]}},
      {"Option2LeaseRate", lblOptionLeaseRate[1], {txtOptionLeaseRate[1], cmdOptionLeaseRate[1]}},
      {"Option3LeaseRate", lblOptionLeaseRate[2], {txtOptionLeaseRate[2], cmdOptionLeaseRate[2]}},
      {"LeaseOption1QtrValue", lblOptionQtrRate[0], {txtOptionQtrRate[0]}},
      {"LeaseOption2QtrValue", lblOptionQtrRate[1], {txtOptionQtrRate[1]}},
      {"LeaseOption3QtrValue", lblOptionQtrRate[2], {txtOptionQtrRate[2]}},
      {"nCustom1", lblnCustom[0], {txtnCustom[0]}},
      {"nCustom2", lblnCustom[1], {txtnCustom[1]}},
  };
  try {
    for (const Field& f : fields) {
      const Variant key = Variant::FromArray({Variant(kCustomTable), Variant(f.name)});
      if (!defs->Locate("TableName;FieldName", key, 0)) continue;
      if (defs->FieldByName("Visible").AsBoolean()) {
        f.label->setText(QString::fromStdString(defs->FieldByName("FieldCaption").AsString()));
      } else {
        f.label->hide();
        for (QWidget* w : f.hidden) w->hide();
      }
    }
  } catch (const std::exception&) {
    // The captions set so far stay.
  }
}

void TLeaseOptions::LoadOptionTitles() {
  std::optional<std::string> path = CompDetailsPath();
  if (!path.has_value()) return;
  TIniFile ini(*path);
  for (int i = 0; i < 3; ++i) {
    // A missing key reads as the empty default, so the label keeps its built caption, such as
    // Lease Option 2 Title.
    const std::string title =
        ini.ReadString("LeaseOptions", "Option" + std::to_string(i + 1) + "Title", "");
    if (!title.empty()) lblOptionTitle[i]->setText(QString::fromStdString(title));
  }
}

void TLeaseOptions::LoadReportFieldCaptions(TDataSet& lines) {
  marl::TMarlTable* defs = nullptr;
  try {
    defs = &OpenCustomDefs();
  } catch (const std::exception&) {
    return;
  }
  // The looks are gathered in a local map and moved into the member at the end, so an error
  // halfway through the rows leaves the earlier result whole.
  std::map<std::string, TReportFieldLook> looks;
  for (int i = 0; i < lines.FieldCount(); ++i) {
    const std::string name = lines.Fields()[i].FieldName();
    looks[name] = {name, true};
  }
  try {
    for (defs->First(); !defs->Eof(); defs->Next()) {
      if (defs->FieldByName("TableName").AsString() != kCustomTable) continue;
      auto field = looks.find(defs->FieldByName("FieldName").AsString());
      if (field == looks.end()) continue;
      if (defs->FieldByName("Visible").AsBoolean()) {
        field->second.alias = defs->FieldByName("FieldCaption").AsString();
      } else {
        field->second.visible = false;
      }
    }
  } catch (const std::exception&) {
    return;
  }
  // Applied after the table's rows, so that a visible row for one of these cannot bring it back.
  for (const char* stamp : {"Insert_Date", "Update_Date", "IPLocation"}) {
    auto field = looks.find(stamp);
    if (field != looks.end()) field->second.visible = false;
  }
  ReportLineFields = std::move(looks);
}

bool TLeaseOptions::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  // Qt reports the main key as Key_Return and the keypad's as Key_Enter, so both are tested; other
  // keys go on to the base class.
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return QObject::eventFilter(watched, event);
  for (int i = 0; i < 3; ++i) {
    if (watched == txtOptionLeaseRate[i]) {
      cmdOptionLeaseRate[i]->Click();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void TLeaseOptions::cmdOptionLeaseRateClick(int option) {
  TDataSet* lines = lines_.DataSet();
  if (lines == nullptr || !lines->Active()) return;
  const Currency total = lines->FieldByName("Total").AsCurrency();
  if (total <= Currency()) {
    MessageBox(kNoProductPrice, kDorvik, TMsgIcon::Information);
    return;
  }
  // Leaving the rate box hands a rate just typed to the line.
  if (txtOptionLeaseRate[option]->isModified()) txtOptionLeaseRate[option]->UpdateRecord();
  txtMaintenance->setFocus();
  // Names count from 1 while the index counts from 0, and the number sits in different places:
  // index 0 gives Option1LeaseRate and LeaseOption1QtrValue.
  const std::string n = std::to_string(option + 1);
  TField& rate = lines->FieldByName("Option" + n + "LeaseRate");
  if (rate.IsNull()) return;
  // A click does not put the line into edit itself, so on a line that is merely being viewed the
  // quarterly value is left alone.
  if (lines->State() != dsEdit && lines->State() != dsInsert) return;
  lines->FieldByName("LeaseOption" + n + "QtrValue")
      .SetAsCurrency(LeaseQuarterlyValue(total, rate.AsFloat()));
}

}  // namespace dorvik
