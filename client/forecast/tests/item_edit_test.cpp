// The forecast item edit dialog over a real local server: the net value worked out from quantity,
// list price and discount, the discount worked back from an override, a product taken from the
// price list, and OK saving the override.
#include <gtest/gtest.h>

#include <QTest>

#include "client/forecast/forecast/frm_forecast_edit.h"
#include "client/forecast/tests/forecast_window_fixture.h"

namespace dorvik {
namespace {

const TDateTime kSampleDay = EncodeDate(2026, 3, 14);

class ItemEditTest : public ForecastWindowTest {
 protected:
  // The forecast open on its first item of the sample year, in edit state as the tracker leaves
  // it for the dialog.
  TfrmMainForecast& OpenOnItem() {
    TfrmMainForecast* forecast = OpenForecast();
    EXPECT_NE(forecast, nullptr);
    TDataSet& items = *forecast->ForecastDataSet;
    items.First();
    items.Edit();
    return *forecast;
  }
  // Typed as the user types, so that a bound box hands its text to its field.
  static void Type(QLineEdit* box, const std::string& text) {
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, QString::fromStdString(text));
  }
};

TEST_F(ItemEditTest, ValuesAreWorkedOutAndTheOverrideSaved) {
  StartPersonal("January", kSampleDay);
  TfrmMainForecast& w = OpenOnItem();
  TDataSet& item = *w.ForecastDataSet;
  TfrmForecastEdit dialog(window_.get(), &w.dsForecast);
  EXPECT_EQ(dialog.Caption(), "Edit Forecast Item Dialog");
  EXPECT_TRUE(dialog.txtNetValue->ReadOnly());

  // Quantity 2, list price 100, discount 10: 180.
  Type(dialog.txtQty, "2");
  Type(dialog.txtListPrice, "100");
  Type(dialog.txtDiscount, "10");
  dialog.cmdCalculate->click();
  EXPECT_EQ(item.FieldByName("NetSalesPrice").AsCurrency(), Currency::FromInt(180));
  // An empty quantity counts 1; no discount leaves the gross.
  Type(dialog.txtQty, "");
  Type(dialog.txtDiscount, "0");
  dialog.cmdCalculate->click();
  EXPECT_EQ(item.FieldByName("NetSalesPrice").AsCurrency(), Currency::FromInt(100));
  // An override of 150 at 2 x 100: the discount worked back to 25.
  Type(dialog.txtQty, "2");
  Type(dialog.txtOverride, "150");
  dialog.cmdCalculate->click();
  EXPECT_EQ(item.FieldByName("DiscPercent").AsFloat(), 25);
  EXPECT_EQ(item.FieldByName("NetSalesPrice").AsCurrency(), Currency::FromInt(150));
  // Without a part number an override changes nothing.
  Type(dialog.txtPartNumber, "");
  Type(dialog.txtOverride, "90");
  dialog.cmdCalculate->click();
  EXPECT_EQ(item.FieldByName("DiscPercent").AsFloat(), 25);
  EXPECT_EQ(item.FieldByName("NetSalesPrice").AsCurrency(), Currency::FromInt(150));

  // A product taken: quantity 1, no discount, no override, net = unit cost.
  ASSERT_TRUE(dm_->cdsProducts.Locate("PartNo", Variant(std::string("HW-100")), 0));
  const Currency unit_cost = dm_->cdsProducts.FieldByName("UnitCost").AsCurrency();
  dialog.grdPriceList->OnDblClick();
  EXPECT_EQ(item.FieldByName("PartNumber").AsString(), "HW-100");
  EXPECT_EQ(item.FieldByName("Qty").AsInteger(), 1);
  EXPECT_EQ(item.FieldByName("DiscPercent").AsFloat(), 0);
  EXPECT_EQ(item.FieldByName("ListPrice").AsCurrency(), unit_cost);
  EXPECT_EQ(item.FieldByName("NetSalesPrice").AsCurrency(), unit_cost);
  EXPECT_TRUE(dialog.txtOverride->text().isEmpty());

  // OK with an override typed and no "Calculate": the override is the net value, the discount
  // stays.
  driver_->OnModal([](TForm& form) {
    auto& edit = dynamic_cast<TfrmForecastEdit&>(form);
    edit.txtOverride->setText("777");
    edit.cmdOK->click();
  });
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  EXPECT_EQ(item.FieldByName("NetSalesPrice").AsCurrency(), Currency::FromInt(777));
  EXPECT_EQ(item.FieldByName("DiscPercent").AsFloat(), 0);
  EXPECT_EQ(item.State(), dsEdit);
  item.Cancel();
}

}  // namespace
}  // namespace dorvik
