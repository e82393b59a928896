/*
 * Builds the statement for a filtered install base and runs it once on a dataset that keeps its
 * own statement for later refreshes.
 */
#include "client/accounts/accounts/install_base_filter.h"

#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"

namespace dorvik {

namespace {

constexpr char kFilterHead[] =
    "Select * from Installbase I Join Products P On I.ProductNo = P.PartNo  Where I.AccountNo = ";
constexpr char kNotDeleted[] = " And I.RecordState <> 'Deleted Record'";

}  // namespace

std::string InstallBaseFilterSql(const std::string& account_no, const std::string& group,
                                 const std::string& type) {
  // Account A1 with group G2 and no type gives I.AccountNo = 'A1' And P.GroupRef = 'G2', then the
  // deleted-record condition.
  std::string sql = kFilterHead + QuotedStr(account_no);
  if (!group.empty()) sql += " And P.GroupRef = " + QuotedStr(group);
  if (!type.empty()) sql += " And P.ProductType = " + QuotedStr(type);
  return sql + kNotDeleted;
}

void OpenInstallBaseFiltered(TRelayClientDataSet& rows, const std::string& sql) {
  // Both are copies, taken before SetSQL replaces the text they come from.
  const std::string own = rows.SQL();
  const TParams values = rows.Params();
  // The next refresh lists the whole install base again.
  auto put_back = [&] {
    // Changes the text without dropping the filtered rows just opened.
    rows.SetSQLKeepingRows(own);
    rows.Params().AssignValues(values);
  };
  TCursorGuard hourglass(TCursor::crHourGlass);
  try {
    rows.Close();
    rows.SetSQL(sql);
    rows.Open();
  } catch (...) {
    put_back();
    throw;
  }
  put_back();
}

}  // namespace dorvik
