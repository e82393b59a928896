/*
 * Adds up the lines of the quotation and stores the results on the quotation itself.
 * SumQuotationLines walks the lines and returns plain numbers, UpdateQuotationTotals writes them
 * to the quotation's fields and posts it, and InstallQuotationTotals hands that step to the data
 * module as its rule for totals.
 */
#include "client/sales/quotes/quote_totals.h"

#include <cmath>

#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/ui/application.h"

namespace dorvik {

TQuotationSums SumQuotationLines(TdmDbiSoloDorvik& dm) {
  TCursorGuard hourglass(TCursor::crHourGlass);
  TQuotationSums sums;
  TRelayClientDataSet& lines = dm.cdsQuotationDetails;
  if (!lines.Active()) return sums;
  lines.DisableControls();
  TBookmark kept = lines.GetBookmark();
  // The destructor also runs when the loop raises. It goes back to the kept row before turning the
  // controls on, so bound grids do not show the last line in between, and swallows a failing
  // bookmark so that EnableControls still balances DisableControls.
  struct Restore {
    TRelayClientDataSet& lines;
    const TBookmark& kept;
    ~Restore() {
      try {
        if (!kept.empty()) lines.GotoBookmark(kept);
      } catch (const std::exception&) {
      }
      lines.EnableControls();
    }
  } restore{lines, kept};
  auto value = [&lines](const char* field) { return lines.FieldByName(field).AsFloat(); };
  for (lines.First(); !lines.Eof(); lines.Next()) {
    sums.net_price += value("NetPrice");
    sums.disc_price += value("DiscPrice");
    sums.other_costs += value("OtherCosts");
    sums.quantity += lines.FieldByName("Quantity").AsInteger();
    sums.unit_cost += value("UnitCost");
    sums.lease_option1 += value("LeaseOption1QtrValue");
    sums.lease_option2 += value("LeaseOption2QtrValue");
    sums.lease_option3 += value("LeaseOption3QtrValue");
  }
  // The sums are rounded, not the lines: two lines of 10.4 give 20.8 and so 21, where rounding
  // them first would give 20.
  if (TdmDbiSoloDorvik::ReadUseWholeNumbers()) {
    // Ties go to the even neighbour, as the platform rounds.
    for (double* sum : {&sums.net_price, &sums.disc_price, &sums.other_costs, &sums.unit_cost,
                        &sums.lease_option1, &sums.lease_option2, &sums.lease_option3}) {
      *sum = std::nearbyint(*sum);
    }
  }
  return sums;
}

bool UpdateQuotationTotals(TdmDbiSoloDorvik& dm) {
  try {
    TQuotationSums sums = SumQuotationLines(dm);
    TRelayClientDataSet& quotation = dm.cdsQuotations;
    quotation.Edit();
    auto put = [&quotation](const char* field, double value) {
      quotation.FieldByName(field).SetAsFloat(value);
    };
    put("TotalNetPrice", sums.net_price);
    put("TotalDiscPrice", sums.disc_price);
    put("TotalOtherCosts", sums.other_costs);
    quotation.FieldByName("ItemCount").SetAsInteger(static_cast<std::int32_t>(sums.quantity));
    put("TotalUnitCost", sums.unit_cost);
    put("TotalLeaseOption1", sums.lease_option1);
    put("TotalLeaseOption2", sums.lease_option2);
    put("TotalLeaseOption3", sums.lease_option3);
    // Built from the sums as already rounded, so it agrees with the two figures stored above.
    put("GrandTotal", sums.disc_price + sums.other_costs);
    quotation.Post();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void InstallQuotationTotals() {
  TdmDbiSoloDorvik::SetQuotationTotalsRule(
      [](TdmDbiSoloDorvik& dm) { return UpdateQuotationTotals(dm); });
}

}  // namespace dorvik
