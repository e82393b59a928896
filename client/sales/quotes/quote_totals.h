// A quotation's totals over its lines. The rule belongs to the quotes room, which installs it in
// the data module (InstallQuotationTotals): the data module's record rules hand each posted
// quotation line on to it, and the quotations window runs it after renumbering.
#pragma once

#include <cstdint>

namespace dorvik {

class TdmDbiSoloDorvik;

struct TQuotationSums {
  double net_price = 0, disc_price = 0, other_costs = 0, unit_cost = 0;
  double lease_option1 = 0, lease_option2 = 0, lease_option3 = 0;
  std::int64_t quantity = 0;
};

// The sums over the data module's cdsQuotationDetails, each rounded to whole numbers when they
// are in use (ties to the even neighbour); all 0 while the lines are closed. The lines keep
// their current row.
TQuotationSums SumQuotationLines(TdmDbiSoloDorvik& dm);
// Writes the sums into cdsQuotations' current quotation and posts it; false on any error.
bool UpdateQuotationTotals(TdmDbiSoloDorvik& dm);
// Makes UpdateQuotationTotals the rule the data module hands posted quotation lines on to
// (TdmDbiSoloDorvik::SetQuotationTotalsRule). RegisterQuoteWindows calls it.
void InstallQuotationTotals();

}  // namespace dorvik
