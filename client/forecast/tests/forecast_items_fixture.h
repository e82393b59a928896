// Forecast items for the tests and the benchmark: a memory client dataset with the columns of the
// Forecast table (the public store's rows as the client holds them), and items appended to it or
// to a private store's Forecast table alike.
#pragma once

#include <string>

#include "platform/db/dataset.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "relay/client_dataset.h"
#include "schema/table_schema.h"

namespace dorvik::forecast {

struct TestItem {
  std::string id;
  TDateTime date = 0;
  std::string month;  // "Jan" .. "Dec" as the item stores it
  std::string company = "Alder Valley Foods";
  std::string description = "Laser Printer";
  Currency net;
  int stage = 45;
  std::string classification = "P";
  std::string project;
  bool deleted_item = false;
  std::string record_state;
  int qty = 1;
  double discount = 12.5;
  TDateTime initial = 0;  // InitialForecastDate; 0 leaves it empty
  TDateTime booked = 0;   // BookedOnDate; 0 leaves it empty
  std::string entered_by = "SALES9";
};

// Closes `items` and makes it a memory dataset with the Forecast table's columns less the
// server's own.
inline void MakeForecastItems(TRelayClientDataSet& items) {
  items.Close();
  items.FieldDefs().Clear();
  const TableSchema layout = WithoutServerOnly(*FindTableSchema("Forecast"));
  for (const FieldSchema& field : layout.fields) {
    items.FieldDefs().Add(field.name, field.type, field.size, false);
  }
  items.CreateDataSet();
}

// Appends and posts one item; the fields not given stay empty.
inline void AppendItem(TDataSet& items, const TestItem& item) {
  items.Append();
  items.FieldByName("ForecastID").SetAsString(item.id);
  items.FieldByName("EnteredBy").SetAsString(item.entered_by);
  items.FieldByName("Date").SetAsDateTime(item.date);
  items.FieldByName("Month").SetAsString(item.month);
  items.FieldByName("Company").SetAsString(item.company);
  items.FieldByName("Description").SetAsString(item.description);
  items.FieldByName("PartNumber").SetAsString("HW-120");
  items.FieldByName("Qty").SetAsInteger(item.qty);
  items.FieldByName("DiscPercent").SetAsFloat(item.discount);
  items.FieldByName("NetSalesPrice").SetAsCurrency(item.net);
  items.FieldByName("SalesCycle").SetAsInteger(item.stage);
  items.FieldByName("Classification").SetAsString(item.classification);
  if (!item.project.empty()) items.FieldByName("ProjectName").SetAsString(item.project);
  items.FieldByName("PercentToPlan").SetAsFloat(3);
  items.FieldByName("DeletedItem").SetAsBoolean(item.deleted_item);
  items.FieldByName("RecordState").SetAsString(item.record_state);
  if (item.initial != 0) items.FieldByName("InitialForecastDate").SetAsDateTime(item.initial);
  if (item.booked != 0) items.FieldByName("BookedOnDate").SetAsDateTime(item.booked);
  items.Post();
}

}  // namespace dorvik::forecast
