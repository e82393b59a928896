// What the report layer's tests share: small accounts and contacts datasets, a report with
// pipelines over them, the clock and formats set, and the template error sink captured.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/db/memory_dataset.h"
#include "platform/office/reports/report.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik::report_tests {

// The template errors reported while alive; the sink before it comes back afterwards.
class CapturedTemplateErrors {
 public:
  // The sink keeps a pointer to this object, so the object has to stay at one address for as long
  // as the sink is installed.
  CapturedTemplateErrors() {
    previous_ =
        SetTemplateErrorSink([this](const std::string& message) { messages.push_back(message); });
  }
  // Each object restores the sink it replaced, so nested ones must be destroyed in the reverse
  // order of their creation, as scopes do.
  ~CapturedTemplateErrors() { SetTemplateErrorSink(std::move(previous_)); }
  // A copy would restore the same previous sink a second time while the installed one still
  // pointed at the original. Declaring these as deleted also leaves the class without move
  // operations.
  CapturedTemplateErrors(const CapturedTemplateErrors&) = delete;
  CapturedTemplateErrors& operator=(const CapturedTemplateErrors&) = delete;

  std::vector<std::string> messages;

 private:
  TTemplateErrorSink previous_;
};

// The texts are plain pointers, so rows should be filled from string literals or other text that
// outlives them.
struct AccountRow {
  const char* number;
  const char* name;
  const char* city;
  bool active;
  int year;
  double balance;
  int staff;
};

// Accounts in city order (the report groups them by city), and their contacts.
inline const std::vector<AccountRow>& AccountRows() {
  // Equal cities have to stay next to each other, because a group breaks when its field changes:
  // these rows give three groups, Bristol with 2 accounts, Leeds with 2 and York with 1.
  static const std::vector<AccountRow> rows = {
      {"A1", "Acme Ltd", "Bristol", true, 2001, 1200.5, 10},
      {"A2", "Brook & Sons", "Bristol", false, 2002, 300.25, 4},
      {"A3", "Cobalt plc", "Leeds", true, 2003, 50, 25},
      {"A4", "Delta Foods", "Leeds", true, 2004, 1000, 7},
      {"A5", "Eagle Print", "York", false, 2005, 2500.75, 3},
  };
  return rows;
}

class ReportFixture : public ::testing::Test {
 protected:
  // Every test gets its own datasets and report. Columns are declared before a dataset is opened,
  // and rows are added only after that.
  void SetUp() override {
    accounts_.SetName("cdsAccounts");
    accounts_.AddColumn("AccountNo", ftString, 10);
    accounts_.AddColumn("AccountName", ftString, 40);
    accounts_.AddColumn("City", ftString, 20);
    accounts_.AddColumn("Active", ftBoolean);
    accounts_.AddColumn("DateCreated", ftDate);
    accounts_.AddColumn("Notes", ftMemo);
    accounts_.AddColumn("Balance", ftCurrency);
    accounts_.AddColumn("Staff", ftInteger);
    accounts_.Open();
    for (const AccountRow& row : AccountRows()) {
      accounts_.Append();
      accounts_.FieldByName("AccountNo").SetAsString(row.number);
      accounts_.FieldByName("AccountName").SetAsString(row.name);
      accounts_.FieldByName("City").SetAsString(row.city);
      accounts_.FieldByName("Active").SetAsBoolean(row.active);
      // Every account is dated 3 February of its own year. Day and month differ, so a swapped date
      // format shows: A3 gives 03/02/2003 and not 02/03/2003.
      accounts_.FieldByName("DateCreated").SetAsDateTime(EncodeDate(row.year, 2, 3));
      accounts_.FieldByName("Notes").SetAsString(std::string("Notes of ") + row.name);
      accounts_.FieldByName("Balance").SetAsFloat(row.balance);
      accounts_.FieldByName("Staff").SetAsInteger(row.staff);
      accounts_.Post();
    }
    // Appending leaves the cursor on the last row, so it is moved back to let tests start at A1.
    accounts_.First();

    contacts_.SetName("cdsContacts");
    contacts_.AddColumn("AccountNo", ftString, 10);
    contacts_.AddColumn("FirstName", ftString, 20);
    contacts_.AddColumn("Surname", ftString, 20);
    contacts_.Open();
    // The rows are deliberately out of account order, so a detail listing is right only if the
    // link picks them out: A1 has Ann and Alan, A3 has Carl and Cleo, A4 has Dora, and A2 and A5
    // have none.
    const char* contact_rows[][3] = {{"A1", "Ann", "Archer"},
                                     {"A3", "Carl", "Cole"},
                                     {"A1", "Alan", "Ash"},
                                     {"A4", "Dora", "Dale"},
                                     {"A3", "Cleo", "Cross"}};
    for (const auto& contact : contact_rows) {
      contacts_.Append();
      contacts_.FieldByName("AccountNo").SetAsString(contact[0]);
      contacts_.FieldByName("FirstName").SetAsString(contact[1]);
      contacts_.FieldByName("Surname").SetAsString(contact[2]);
      contacts_.Post();
    }
    contacts_.First();

    report_.AddPipeline("Accounts", &accounts_);
    TReportPipeline& contacts = report_.AddPipeline("Contacts", &contacts_);
    // The master has to be added first, as it is looked up by name here. The link then limits the
    // contacts to those of the current account.
    contacts.Master = report_.FindPipeline("Accounts");
    contacts.MasterFieldLinks = {{"AccountNo", "AccountNo"}};

    // Fixed formats, together with the fixed clock, keep the printed dates and times the same
    // whatever the machine's regional settings.
    FormatSettings formats = UsEnglishFormatSettings();
    formats.ShortDateFormat = "dd/mm/yyyy";
    formats.LongTimeFormat = "hh:nn";
    report_.SetFormatSettings(formats);
  }

  // Loads `xml` (failing the test when it does not load) and runs the report.
  const std::vector<TDrawnPage>& Run(const std::string& xml) {
    // An ASSERT would not compile here, since it needs a function returning void. After a failed
    // load the run therefore goes on with the layout the report already had.
    EXPECT_TRUE(report_.LoadTemplateFromBytes(xml)) << errors_.messages.back();
    return report_.PreparePages();
  }

  static std::filesystem::path Folder(const std::string& name) {
    // The folder is emptied on each call, so asking twice for one name deletes what the first
    // call's user wrote there. Different tests should use different names.
    const char* root = std::getenv("DORVIK_TEST_TMP");
    auto folder = std::filesystem::path(root != nullptr ? root : "/tmp") / "reports" / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
  }

  // Members are destroyed in reverse order. The report comes last here, so it goes before the
  // datasets its pipelines point to, and the clock stays fixed until everything else is gone.
  ScopedClockOverride clock_{EncodeDateTime(2024, 3, 5, 14, 30, 0, 0)};
  CapturedTemplateErrors errors_;
  TMemoryDataSet accounts_;
  TMemoryDataSet contacts_;
  TReport report_{"TestReport"};
};

// The texts of the prompts a scripted driver recorded, in order.
inline std::vector<std::string> Messages(const ScriptedUiDriver& driver) {
  std::vector<std::string> texts;
  for (const auto& prompt : driver.Prompts()) texts.push_back(prompt.text);
  return texts;
}

// The pages (1-based) that show `text`.
inline std::vector<int> PagesWith(const std::vector<TDrawnPage>& pages, const std::string& text) {
  std::vector<int> numbers;
  for (const TDrawnPage& page : pages) {
    // A page is listed once however often the text occurs on it, and a text found nowhere gives an
    // empty list.
    if (page.FindText(text) != nullptr) numbers.push_back(page.number);
  }
  return numbers;
}

// The texts item `item` drew, page after page, top to bottom.
inline std::vector<std::string> TextsOf(const std::vector<TDrawnPage>& pages,
                                        const std::string& item) {
  std::vector<std::string> texts;
  for (const TDrawnPage& page : pages) {
    for (const TDrawnElement* element : page.ElementsOf(item)) texts.push_back(element->text);
  }
  return texts;
}

// The texts of all pages, one list per page.
inline std::vector<std::string> PageTexts(const std::vector<TDrawnPage>& pages) {
  std::vector<std::string> texts;
  for (const TDrawnPage& page : pages) texts.push_back(page.Text());
  return texts;
}

}  // namespace dorvik::report_tests
