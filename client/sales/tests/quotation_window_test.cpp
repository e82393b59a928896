// The quotations window over a real local server on a personal program folder with sample data:
// a new quotation for the current contact with a line from the price list, the pricing of typed
// lines, the text line, renumbering and deleting lines and quotations, the line notes of the
// report, the read-only screen configuration, and the picture kept for a person to look at.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <fstream>
#include <optional>

#include "client/accounts/documents/documents_registry.h"
#include "client/accounts/documents/frm_word_processor.h"
#include "client/accounts/merge/mail_merge_registry.h"
#include "client/core/data/navigation.h"
#include "client/sales/quotes/frm_loading_word.h"
#include "client/sales/quotes/frm_quote_config_screen.h"
#include "client/sales/quotes/frm_quote_pickers.h"
#include "client/sales/tests/quotation_window_fixture.h"
#include "platform/office/documents/docx_document.h"
#include "platform/office/reports/report_preview.h"
#include "platform/office/tests/loopback_ftp_server.h"
#include "platform/os/desktop_opener.h"
#include "platform/os/files.h"

namespace dorvik {
namespace {

using ::testing::ElementsAre;

// The renumbering test matches a message against this text whole, so its wording and the \r
// between its two sentences both count. The window shows it when Delete is used on the Main View
// while the grid of lines is the active control.
constexpr char kProductSelected[] =
    "You currently have a Product selected\rTo delete this Product you must goto to the Product "
    "Info tab";

// Follows one quotation from insert to saved totals. Each stage is read first from the client's
// data sets and then, after SaveRecord, from the server through Rows, so a value that only reached
// the client's copy would be noticed. The pickers' sorting is checked last, because it moves the
// cursors and reopens the quotations.
TEST_F(QuotationWindowTest, ANewQuotationForTheContactGetsAPricedLineFromThePriceList) {
  // A 20-character user name: the quote number keeps it whole.
  Start();
  // Set after Start and before the quotation is made: the number is read back while the record is
  // still an unsaved insert, so the name must already be in place when NewQuotationForContact
  // runs.
  dm_->CurrentUserName = "Alexandrina Victoria";
  const std::string account_no = GoToQuotedAccount();
  const std::string contact_no = dm_->cdsContacts.FieldByName("ContactNo").AsString();
  const std::string contact_name = dm_->cdsContacts.FieldByName("FullName").AsString();
  // Without a current contact the later comparisons of ContactNo would hold between two empty
  // strings and show nothing.
  ASSERT_FALSE(contact_no.empty());

  window_->NewQuotationForContact();
  TfrmQuotations& window = Window();
  EXPECT_EQ(window.Caption(), "Quotations");
  ExpectSizeWithinTheArea(window, QSize(662, 478));
  EXPECT_EQ(OpenCount("TfrmQuotations"), 1);
  std::vector<std::string> tabs;
  for (int i = 0; i < window.PgCtrlQuotations->count(); ++i) {
    tabs.push_back(window.PgCtrlQuotations->tabText(i).toStdString());
  }
  EXPECT_THAT(tabs, ElementsAre("Main View", "Product Info", "Extended Product View"));
  EXPECT_EQ(window.BasePgeCtrl->tabText(1).toStdString(), "Quotation History");
  TRelayClientDataSet& quotes = dm_->cdsQuotations;
  // The record exists only in the client at this point. The field checks that follow therefore see
  // what NewQuotationForContact filled in, not something the server returned.
  ASSERT_EQ(quotes.State(), dsInsert);
  EXPECT_EQ(quotes.FieldByName("AccountNo").AsString(), account_no);
  EXPECT_EQ(quotes.FieldByName("ContactNo").AsString(), contact_no);
  EXPECT_EQ(quotes.FieldByName("ContactName").AsString(), contact_name);
  EXPECT_EQ(window.txtAccountName->text().toStdString(),
            setup::kSampleAccountNames[setup::kSampleQuotationAccount - 1]);
  const std::string quote_no = quotes.FieldByName("QuoteNo").AsString();
  // The name takes 20 characters, so a length above 30 means that more than 10 further characters
  // follow it and tell one number from another.
  EXPECT_GT(quote_no.size(), 30u);
  // A search with rfind from position 0 can match only at index 0, which makes this a test that
  // the number starts with the name.
  EXPECT_EQ(quote_no.rfind("Alexandrina Victoria", 0), 0u);

  Type(window.txtQuoteTitle, "Printers");
  ASSERT_TRUE(window.SaveRecord());
  // Rows joins the columns of a row with "|". Comparing with a vector of one element also shows
  // that the save wrote exactly one such quotation.
  EXPECT_EQ(Rows("select QuoteNo, QuoteTitle, ContactName from Quotations where AccountNo = '" +
                 account_no + "' and QuoteTitle = 'Printers'"),
            std::vector<std::string>{quote_no + "|Printers|" + contact_name});

  // The price list's part, two of them, saved: line 1 with its prices and the header's totals.
  window.PgCtrlQuotations->setCurrentWidget(window.tsPartsInfo);
  // The double click behind AddPart puts the lines' data set into insert with the product's
  // values. The quantity typed next replaces the one already in the box, because Type selects the
  // whole text first.
  AddPart(window, "HW-120");
  ASSERT_EQ(dm_->cdsQuotationDetails.State(), dsInsert);
  Type(window.txtQty, "2");
  ASSERT_TRUE(window.SaveRecord());
  EXPECT_TRUE(driver_->Prompts().empty());
  // Worked through: unit cost 349 times quantity 2 gives a NetPrice of 698, no discount leaves
  // DiscPrice at 698, and other costs of 0 leave Total at 698.
  EXPECT_EQ(Rows("select ItemNo, PartNo, Description, UnitCost, Quantity, DiscountPercent, "
                 "NetPrice, DiscPrice, OtherCosts, Total from QuotationDetails where QuoteNo = '" +
                 quote_no + "'"),
            std::vector<std::string>{"1|HW-120|Laser Printer|349|2|0|698|698|0|698"});
  // ItemCount adds up quantities and does not count lines: one line of quantity 2 gives 2.
  // TotalUnitCost takes the line's unit cost once, 349, whatever the quantity.
  EXPECT_EQ(Rows("select ItemCount, TotalNetPrice, TotalDiscPrice, TotalOtherCosts, GrandTotal, "
                 "TotalUnitCost from Quotations where QuoteNo = '" +
                 quote_no + "'"),
            std::vector<std::string>{"2|698|698|0|698|349"});
  // A change count of 0 in both data sets means that the save left nothing waiting in the client,
  // neither the line nor the header totals written along with it.
  EXPECT_EQ(dm_->cdsQuotationDetails.ChangeCount(), 0);
  EXPECT_EQ(quotes.ChangeCount(), 0);

  // The pickers' first title clicks: the account list ascending, the quotation list descending.
  TfrmQuotesAccountSelection accounts(&window);
  // Index 1 is the second column, as the columns are counted from 0. The sort acts on the shared
  // account list of the data module, which is why the names are read from there and not from the
  // picker.
  accounts.dbGrdAccountList->OnTitleClick(accounts.dbGrdAccountList->Columns()[1]);
  std::vector<std::string> names;
  for (dm_->AccountList().First(); !dm_->AccountList().Eof(); dm_->AccountList().Next()) {
    names.push_back(dm_->AccountList().FieldByName("AccountName").AsString());
  }
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Loads the account's quotations, so that the sort has three titles to order: the two of the
  // sample data and the one saved above.
  dm_->Navigation().OpenQuotationsOfAccount(account_no);
  TfrmViewQuotes view(&window);
  view.SetDataSource(&window.dsQuotations);
  view.dbGrdViewOptions->OnTitleClick(*view.dbGrdViewOptions->Columns().Find("QuoteTitle"));
  std::vector<std::string> titles;
  for (quotes.First(); !quotes.Eof(); quotes.Next()) {
    titles.push_back(quotes.FieldByName("QuoteTitle").AsString());
  }
  // Descending by title on the first click: S, then P, then O. The account picker's first click
  // sorts the other way, so the two pickers must not share one default direction.
  EXPECT_THAT(titles, ElementsAre("Support and training", "Printers", "Office refresh"));
}

// One typed line, priced and saved: what the server then holds.
struct TypedLine {
  // Shown by SCOPED_TRACE when a check fails, as the loop would otherwise not tell which line it
  // was on.
  const char* name;
  // The numbers are held as text because they are typed key by key. A sign or a decimal point, as
  // in "-2" or "2.5", thus takes the same way into the field as a user's typing.
  const char* unit_cost;
  const char* quantity;
  const char* discount;
  const char* other_costs;
  // Empty for a line without an override; "ten" stands for input that cannot be read as a number.
  const char* override_text;
  // Expected: UnitCost|Quantity|DiscountPercent|NetPrice|DiscPrice|OtherCosts|Total
  const char* stored;
  // The message boxes expected during the save, in order. It is empty in each case of the table,
  // so even the unusable override is passed over without a word.
  std::vector<std::string> messages;
};

// Runs a table of typed lines through one quotation and compares what the server holds after each
// save. The lines stay in the same quotation, so the last check can also show the numbering from 1
// to 6.
TEST_F(QuotationWindowTest, TypedLinesArePricedAtSave) {
  Start();
  GoToQuotedAccount();
  TfrmQuotations& window = SavedQuotationOnProductInfo();
  const std::string quote_no = dm_->cdsQuotations.FieldByName("QuoteNo").AsString();
  // NetPrice is unit cost times quantity, DiscPrice takes the discount off and Total adds the
  // other costs: 5 times -2 is -10, less 10 % is -9, plus 1 is -8. An override of 7 on unit cost 0
  // becomes the unit cost itself, while 0.05 on 0.1 keeps the cost and becomes a discount of 50.
  // For 3.33 times 2.5, NetPrice keeps 8.325 and DiscPrice is rounded to 8.32.
  const TypedLine lines[] = {
      {"quantity 0 becomes 1", "5", "0", "0", "0", "", "5|1|0|5|5|0|5", {}},
      {"quantity -2 gives negative prices", "5", "-2", "10", "1", "", "5|-2|10|-10|-9|1|-8", {}},
      {"an override on a line of unit cost 0", "0", "1", "0", "2", "7", "7|1|0|7|7|2|9", {}},
      {"unit cost exactly 0.1 is priced",
       "0.1",
       "1",
       "0",
       "0",
       "0.05",
       "0.1|1|50|0.1|0.05|0|0.05",
       {}},
      {"an override that is no number is ignored",
       "10",
       "1",
       "0",
       "0",
       "ten",
       "10|1|0|10|10|0|10",
       {}},
      {"two decimals, the half cent to even",
       "3.33",
       "2.5",
       "0",
       "0",
       "",
       "3.33|2.5|0|8.325|8.32|0|8.32",
       {}},
  };
  int n = 0;
  for (const TypedLine& line : lines) {
    SCOPED_TRACE(line.name);
    // The part numbers T1 to T6 are the key by which the query below finds exactly the line just
    // saved, so they must differ from one another.
    const std::string part = "T" + std::to_string(++n);
    // Begins a fresh line each time; without it the typing would go into the line saved in the
    // round before.
    ASSERT_TRUE(window.NewRecord());
    Type(window.txtPartNo, part);
    Type(window.txtUnitCost, line.unit_cost);
    Type(window.txtQty, line.quantity);
    Type(window.txtPercent, line.discount);
    Type(window.txtOtherCosts, line.other_costs);
    // Set directly, since the text is often empty: Type with an empty string would select the old
    // text and send no key, leaving it in place.
    window.txtOverrideNetPrice->setText(line.override_text);
    // Drops what earlier steps recorded, so that the messages compared below belong to this save
    // alone.
    driver_->ClearPrompts();
    ASSERT_TRUE(window.SaveRecord());
    EXPECT_EQ(MessageTexts(), line.messages);
    // The save empties the override box. Left filled, it would be applied to the next line as
    // well.
    EXPECT_TRUE(window.txtOverrideNetPrice->text().isEmpty());
    EXPECT_EQ(Rows("select UnitCost, Quantity, DiscountPercent, NetPrice, DiscPrice, OtherCosts, "
                   "Total from QuotationDetails where PartNo = '" +
                   part + "'"),
              std::vector<std::string>{line.stored});
  }
  // Numbered in the order they were made.
  EXPECT_EQ(Rows("select ItemNo, PartNo from QuotationDetails where QuoteNo = '" + quote_no +
                 "' order by ItemNo"),
            (std::vector<std::string>{"1|T1", "2|T2", "3|T3", "4|T4", "5|T5", "6|T6"}));
}

// An apostrophe typed as the first key in the part number box turns the current line into a text
// line. The test checks the three effects in turn: the key is swallowed, the fields are emptied,
// and the save neither prices the line nor shows a prompt.
TEST_F(QuotationWindowTest, AnApostropheStartsATextLineSavedUnpriced) {
  Start();
  GoToQuotedAccount();
  TfrmQuotations& window = SavedQuotationOnProductInfo();
  ASSERT_TRUE(window.NewRecord());
  // Gives the line a value to lose. The check below that UnitCost is null shows the clearing only
  // because something was typed here first.
  Type(window.txtUnitCost, "12");
  QTest::keyClicks(window.txtPartNo, "'");
  EXPECT_TRUE(window.TextLine);
  EXPECT_TRUE(window.txtPartNo->text().isEmpty());
  TRelayClientDataSet& lines = dm_->cdsQuotationDetails;
  // The clearing covers Description too, so a text typed before the apostrophe would be lost; the
  // test therefore types it afterwards.
  for (const char* field : {"PartNo", "Quantity", "DiscountPercent", "OtherCosts", "NetPrice",
                            "Total", "DiscPrice", "UnitCost", "Description"}) {
    EXPECT_TRUE(lines.FieldByName(field).IsNull()) << field;
  }
  Type(window.txtDescription, "Delivery within two weeks");
  ASSERT_TRUE(window.SaveRecord());
  EXPECT_TRUE(driver_->Prompts().empty());
  // Null columns come back as nothing between the bars: after the item number an empty PartNo,
  // then the text, then three empty amounts. The line still takes its number, 1, like a priced
  // one.
  EXPECT_EQ(Rows("select ItemNo, PartNo, Description, UnitCost, NetPrice, Total from "
                 "QuotationDetails where Description = 'Delivery within two weeks'"),
            std::vector<std::string>{"1||Delivery within two weeks|||"});
  // New ends the text line.
  ASSERT_TRUE(window.NewRecord());
  EXPECT_FALSE(window.TextLine);
}

// Works on the sample quotation Q-1001, which starts with two lines. A third is added, the middle
// one deleted so that a gap has to be closed, and at the end the whole quotation is deleted.
// Deletion marks rows instead of removing them, so the queries after it must leave out those with
// RecordState 'Deleted Record'.
TEST_F(QuotationWindowTest, LinesAreRenumberedAndQuotationsDeletedWithTheirLines) {
  Start();
  const std::string account_no = GoToQuotedAccount();
  window_->OpenQuotationForEdit();
  TfrmQuotations& window = Window();
  window.FormActivate();
  dm_->Navigation().OpenQuotationsOfAccount(account_no);
  TRelayClientDataSet& quotes = dm_->cdsQuotations;
  // Moves the cursor to the quotation without opening it. The double click on the main grid then
  // opens the row the cursor is on and loads its lines.
  ASSERT_TRUE(quotes.Locate("Reference", Variant("Q-1001"), 0));
  window.DbiMainGridDblClick();
  const std::string quote_no = quotes.FieldByName("QuoteNo").AsString();
  TRelayClientDataSet& lines = dm_->cdsQuotationDetails;
  ASSERT_EQ(lines.RecordCount(), 2);

  // The report's line notes: exactly the lines that have notes.
  window.BuildLineItemsTable();
  // One entry is expected although the quotation has two lines: a line without notes gets no row
  // in the in-memory table, so the report prints no empty note for it.
  std::vector<std::string> notes;
  for (window.tblLineItems.First(); !window.tblLineItems.Eof(); window.tblLineItems.Next()) {
    notes.push_back(window.tblLineItems.FieldByName("ItemNo").AsString() + "|" +
                    window.tblLineItems.FieldByName("ItemNotes").AsString());
  }
  EXPECT_THAT(notes, ElementsAre("1|Delivered to the second floor"));

  // A third line, then the second deleted: 1 and 2 are left, in their order, with the totals.
  window.PgCtrlQuotations->setCurrentWidget(window.tsPartsInfo);
  AddPart(window, "SV-300");
  ASSERT_TRUE(window.SaveRecord());
  EXPECT_EQ(Rows("select ItemNo, PartNo from QuotationDetails where QuoteNo = '" + quote_no +
                 "' order by ItemNo"),
            (std::vector<std::string>{"1|HW-100", "2|SW-200", "3|SV-300"}));
  // Makes SW-200 the current line, and DeleteRecord acts on the current line.
  ASSERT_TRUE(lines.Locate("PartNo", Variant("SW-200"), 0));
  // What DeleteRecord removes depends on the tab showing and on the active control. With Product
  // Info in front and the part number box active it is the line, not the quotation.
  window.SetActiveControl(window.txtPartNo);
  ASSERT_TRUE(window.DeleteRecord());
  // SV-300 moves up from 3 to 2. The deleted SW-200 is still in the table under its mark and would
  // show up here without the condition on RecordState.
  EXPECT_EQ(Rows("select ItemNo, PartNo from QuotationDetails where QuoteNo = '" + quote_no +
                 "' and RecordState <> 'Deleted Record' order by ItemNo"),
            (std::vector<std::string>{"1|HW-100", "2|SV-300"}));
  // Two lines are left and ItemCount is 5, again the sum of their quantities. The header's totals
  // are thus worked out anew after a deletion, not just after a save.
  EXPECT_EQ(
      Rows("select ItemCount, TotalNetPrice from Quotations where QuoteNo = '" + quote_no + "'"),
      std::vector<std::string>{"5|4046"});
  // The renumbering and the new totals have gone to the server by now; nothing is left for a later
  // save to send.
  EXPECT_EQ(lines.ChangeCount(), 0);

  // Delete on the Main View with the focus in the lines' grid deletes nothing.
  window.PgCtrlQuotations->setCurrentWidget(window.tsMainView);
  window.SetActiveControl(window.DbGrdQuotePartsList);
  driver_->ClearPrompts();
  // The answer is queued before DeleteRecord, because the message opens and must be answered while
  // that call is still running.
  driver_->AnswerMessage(mrOk);
  window.DeleteRecord();
  EXPECT_THAT(MessageTexts(), ElementsAre(kProductSelected));
  EXPECT_EQ(Count("select count(*) from Quotations where QuoteNo = '" + quote_no + "'"), 1);

  // Elsewhere it deletes the quotation and its lines.
  window.SetActiveControl(window.txtQuoteRef);
  window.DeleteRecord();
  // Counts the rows that are not marked as deleted. The quotation's own row may stay in the table
  // under its mark.
  EXPECT_EQ(Count("select count(*) from Quotations where QuoteNo = '" + quote_no +
                  "' and RecordState <> 'Deleted Record'"),
            0);
  // The lines are marked along with their header. Otherwise live lines would remain that belong to
  // a deleted quotation.
  EXPECT_EQ(Count("select count(*) from QuotationDetails where QuoteNo = '" + quote_no +
                  "' and RecordState <> 'Deleted Record'"),
            0);
  // With its quotation gone the window goes back to the summary page, where the account's other
  // quotation is listed.
  EXPECT_EQ(window.BasePgeCtrl->currentWidget(), window.BaseTsSummary);
  EXPECT_EQ(quotes.RecordCount(), 1);  // Q-1002 is left
}

// The transactions of a request log, each as its lines from "Start Transaction" to the line
// that ends it.
std::vector<std::string> Transactions(const std::string& log) {
  // Cuts the log in one pass: `at` stands on the start of a transaction and `end` moves forward
  // line by line until the transaction is closed. Text outside the transactions is dropped.
  std::vector<std::string> transactions;
  std::size_t at = 0;
  while ((at = log.find("Start Transaction", at)) != std::string::npos) {
    std::size_t end = at;
    // Here `line` is the position of a line break, so `line + 1` is the start of the next line.
    // That is at most the size of the log, a position that compare still accepts.
    for (std::size_t line = log.find('\n', at); line != std::string::npos;
         line = log.find('\n', line + 1)) {
      end = line + 1;
      // The lengths 21 and 23 are those of the two texts compared. Both are looked for only at the
      // start of a line, so the same words in the middle of a request do not close a transaction.
      if (log.compare(end, 21, "Transaction Committed") == 0 ||
          log.compare(end, 23, "Transaction Rolled Back") == 0) {
        // Takes the closing line into the piece, which lets a caller see whether it was committed
        // or rolled back. If that line is the last and has no line break, the piece runs to the
        // end of the log.
        std::size_t close = log.find('\n', end);
        end = close == std::string::npos ? log.size() : close + 1;
        break;
      }
      // A new start before any closing line ends the piece just in front of it. `end` stays on the
      // new start, where the outer loop finds it next.
      if (log.compare(end, 17, "Start Transaction") == 0) break;
      // Holds for the case that no further line follows: a transaction cut off by the end of the
      // log is kept up to there. If there is another line, the next round sets `end` again.
      end = log.size();
    }
    transactions.push_back(log.substr(at, end - at));
    at = end;
  }
  return transactions;
}

// The search goes on one character after the last match, so overlapping matches count too: "aa" is
// found twice in "aaa". For the long statement text it is used with here this makes no difference.
int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Checks how the renumbering is sent, not just its result: the new numbers have to travel in a
// single transaction. The proof is in the server's request log, which can be read only after the
// client has ended, so the queries on the tables come first.
TEST_F(QuotationWindowTest, RenumberingThreeLinesIsOneApplyInTheServersRequestLog) {
  // Passed as `prepare` because it has to run between two steps of Start: after the folder and the
  // server are in place, and before the data module starts and looks for a running server.
  Start("Ada", "Lovelace", [this] { StartLoggingServer(); });
  const std::string account_no = GoToQuotedAccount();
  window_->OpenQuotationForEdit();
  TfrmQuotations& window = Window();
  window.FormActivate();
  dm_->Navigation().OpenQuotationsOfAccount(account_no);
  ASSERT_TRUE(dm_->cdsQuotations.Locate("Reference", Variant("Q-1001"), 0));
  window.DbiMainGridDblClick();
  const std::string quote_no = dm_->cdsQuotations.FieldByName("QuoteNo").AsString();
  window.PgCtrlQuotations->setCurrentWidget(window.tsPartsInfo);
  // Saved one at a time, so that the new lines take the numbers 3 and 4 in this order.
  for (const char* part : {"SV-300", "SV-310"}) {
    AddPart(window, part);
    ASSERT_TRUE(window.SaveRecord());
  }
  const std::string lines_sql = "select ItemNo, PartNo from QuotationDetails where QuoteNo = '" +
                                quote_no + "' and RecordState <> 'Deleted Record' order by ItemNo";
  ASSERT_EQ(Rows(lines_sql),
            (std::vector<std::string>{"1|HW-100", "2|SW-200", "3|SV-300", "4|SV-310"}));

  // Deleting the first line leaves three to renumber; the marks fence them in the log.
  ASSERT_TRUE(dm_->cdsQuotationDetails.Locate("PartNo", Variant("HW-100"), 0));
  window.SetActiveControl(window.txtPartNo);
  // The query looks for a quotation that does not exist and its result is ignored. What counts is
  // its text, which the server logs just before the deletion's requests.
  Rows("select count(*) from QuotationDetails where QuoteNo = 'renumbering starts'");
  ASSERT_TRUE(window.DeleteRecord());
  Rows("select count(*) from QuotationDetails where QuoteNo = 'renumbering ended'");
  // Runs after the second mark, so its own request lies outside the part of the log that is
  // examined.
  EXPECT_EQ(Rows(lines_sql), (std::vector<std::string>{"1|SW-200", "2|SV-300", "3|SV-310"}));

  // Ends the client, since the log is read once the server has stopped. The data module is gone
  // after this, so Rows and Count can no longer be used.
  const std::string log = EndClientAndReadRequestLog();
  const std::size_t from = log.find("'renumbering starts'");
  const std::size_t to = log.find("'renumbering ended'");
  ASSERT_NE(from, std::string::npos) << log;
  ASSERT_NE(to, std::string::npos) << log;
  // Both marks must be found and in this order before the part between them is cut out; with a
  // missing or reversed mark, `to - from` would not be a usable length.
  ASSERT_LT(from, to);
  const std::string fenced = log.substr(from, to - from);
  // The line's deletion, the renumbering and the header's totals: the three new numbers all go
  // in one transaction, and no other transaction changes a line.
  std::vector<std::string> renumbering;
  for (const std::string& transaction : Transactions(fenced)) {
    // Picks out the renumbering by its text: it mentions ItemNo, and the deletion is left out
    // because it carries "Deleted Record". A transaction that does not name ItemNo is dropped as
    // well.
    if (transaction.find("ItemNo") != std::string::npos &&
        transaction.find("Deleted Record") == std::string::npos) {
      renumbering.push_back(transaction);
    }
  }
  ASSERT_EQ(renumbering.size(), 1u) << fenced;
  // Three updates for the three lines left: SW-200 from 2 to 1, SV-300 from 3 to 2 and SV-310 from
  // 4 to 3.
  EXPECT_EQ(Occurrences(renumbering[0], "Exec ParamList Call: UPDATE QuotationDetails"), 3)
      << renumbering[0];
  // The closing line belongs to the piece, so this shows that the three updates were kept and not
  // rolled back.
  EXPECT_NE(renumbering[0].find("Transaction Committed"), std::string::npos) << renumbering[0];
}

// The four document buttons' states in the local DisplayDefs before the client starts.
void AddButtonStates(const std::string& tables, const char* state) {
  // Writes to the table in the folder directly, without the client. It is meant for Start's
  // `prepare`, so that the rows are there before the client starts.
  marl::TMarlTable defs;
  // The table's name is simply appended, so `tables` must end in a slash, as the result of
  // Tables() does.
  defs.SetTableName(tables + "DisplayDefs");
  defs.Open();
  int n = 0;
  for (const char* name : {"SelectStdReportButton", "DesignStdReportButton",
                           "DesignWordReportButton", "SelectWordReportButton"}) {
    defs.Insert();
    // The rows get the IDs Q1 to Q4, one for each button.
    defs.FieldByName("ConfigID").SetAsString("Q" + std::to_string(++n));
    defs.FieldByName("ModuleName").SetAsString("Quotations");
    defs.FieldByName("ModuleVisible").SetAsBoolean(true);
    defs.FieldByName("FieldName").SetAsString(name);
    defs.FieldByName("FieldState").SetAsString(state);
    defs.Post();
  }
}

// With all four document buttons disabled the window loses both pages, and the record commands
// have to refuse quietly. Each returns false, no prompt appears and the number of quotations on
// the server stays the same.
TEST_F(QuotationWindowTest, AllFourButtonsDisabledRemoveBothTabsAndTheCommandsDoNothing) {
  Start("Ada", "Lovelace", [this] { AddButtonStates(Tables(), "Disabled"); });
  GoToQuotedAccount();
  window_->NewQuotationForContact();
  TfrmQuotations& window = Window();
  EXPECT_TRUE(window.TabsRemoved);
  EXPECT_EQ(window.BasePgeCtrl->count(), 0);
  // NewQuotationForContact may have begun a record. Cancelling it gives the commands below a data
  // set at rest, so that the check for dsBrowse shows that none of them began an edit.
  dm_->CancelModuleRecord(dm_->cdsQuotations, "Quotations");
  const int quotations = Count("select count(*) from Quotations");
  EXPECT_FALSE(window.NewRecord());
  EXPECT_FALSE(window.SaveRecord());
  EXPECT_FALSE(window.CancelEdit());
  EXPECT_FALSE(window.DeleteRecord());
  EXPECT_EQ(dm_->cdsQuotations.State(), dsBrowse);
  EXPECT_EQ(Count("select count(*) from Quotations"), quotations);
  EXPECT_TRUE(driver_->Prompts().empty());
}

// While a quotation is being entered, the account picker fills in its fields; while browsing, a
// picker narrows the list instead. This test covers the first case and checks that the contact
// already chosen is not cleared.
TEST_F(QuotationWindowTest, TheAccountChosenWhileEditingFillsTheQuotation) {
  Start();
  GoToQuotedAccount();
  window_->NewQuotationForContact();
  TfrmQuotations& window = Window();
  std::string chosen_no;
  // The handler is only queued here and runs while the click below is still in progress, inside
  // the modal window. The chosen number is carried out through the captured variable for the
  // checks after the window has closed.
  driver_->OnModal([this, &chosen_no](TForm& form) {
    auto& picker = dynamic_cast<TfrmQuotesAccountSelection&>(form);
    EXPECT_EQ(picker.Caption(), "Account Selection");
    // Moving the list's current row is enough: OK takes the row the cursor is on, with no
    // selecting first.
    ASSERT_TRUE(dm_->AccountList().Locate("AccountName", Variant("Abbotsford Engineering"), 0));
    chosen_no = dm_->AccountList().FieldByName("AccountNo").AsString();
    picker.cmdOK->click();
  });
  window.cmdSelectAccountName->click();
  TRelayClientDataSet& quotes = dm_->cdsQuotations;
  EXPECT_EQ(quotes.State(), dsInsert);
  EXPECT_EQ(quotes.FieldByName("AccountName").AsString(), "Abbotsford Engineering");
  EXPECT_EQ(quotes.FieldByName("AccountNo").AsString(), chosen_no);
  EXPECT_FALSE(quotes.FieldByName("ContactNo").AsString().empty());  // the contact stays
}

// Drives both pickers by keyboard. What is expected is not written down but read from the lists at
// the moment before Enter, so the test does not depend on the order of the sample rows.
TEST_F(QuotationWindowTest, EnterInTheAccountAndContactPickersTakesTheRowTheUserIsOn) {
  Start();
  GoToQuotedAccount();
  window_->NewQuotationForContact();
  TfrmQuotations& window = Window();
  TRelayClientDataSet& quotes = dm_->cdsQuotations;
  ASSERT_EQ(quotes.State(), dsInsert);

  // The account picker: a row moved to with the arrow keys, then Enter.
  std::string account_name, account_no;
  driver_->OnModal([&](TForm& form) {
    auto& picker = dynamic_cast<TfrmQuotesAccountSelection&>(form);
    picker.dbGrdAccountList->setFocus();
    // Two steps down, so that the row taken is not the one the picker opened on, given at least
    // three accounts. The name is read only after the keys, when the list has followed them.
    QTest::keyClick(picker.dbGrdAccountList, Qt::Key_Down);
    QTest::keyClick(picker.dbGrdAccountList, Qt::Key_Down);
    account_name = dm_->AccountList().FieldByName("AccountName").AsString();
    account_no = dm_->AccountList().FieldByName("AccountNo").AsString();
    QTest::keyClick(picker.dbGrdAccountList, Qt::Key_Return);
  });
  window.cmdSelectAccountName->click();
  // Guards the comparison below: if the handler had not run, or had read nothing, two empty names
  // would compare as equal.
  EXPECT_FALSE(account_name.empty());
  EXPECT_EQ(quotes.FieldByName("AccountName").AsString(), account_name);
  EXPECT_EQ(quotes.FieldByName("AccountNo").AsString(), account_no);

  // The contact picker, where rows are chosen by selecting them: Enter takes the one the user
  // is on, as OK takes a selected one.
  std::string contact_name;
  driver_->OnModal([&](TForm& form) {
    auto& picker = dynamic_cast<TfrmQuotesContactSelection&>(form);
    ASSERT_FALSE(dm_->cdsContacts.IsEmpty());
    picker.dbGrdContacts->setFocus();
    // Moves the current row without selecting it in the grid, which is the case at issue: Enter
    // has to take the current row even when no row is selected.
    dm_->cdsContacts.Last();
    contact_name = dm_->cdsContacts.FieldByName("FullName").AsString();
    QTest::keyClick(picker.dbGrdContacts, Qt::Key_Return);
  });
  window.cmdSelectContactName->click();
  EXPECT_FALSE(contact_name.empty());
  EXPECT_EQ(quotes.FieldByName("ContactName").AsString(), contact_name);
}

// The contact picker opens on the account's contacts with one highlighted: OK, or Enter wherever
// the focus is, takes that one without a click on the row first.
TEST_F(QuotationWindowTest, TheContactPickersHighlightedContactIsTakenByOkAndByEnter) {
  Start();
  GoToQuotedAccount();
  window_->NewQuotationForContact();
  TfrmQuotations& window = Window();
  TRelayClientDataSet& quotes = dm_->cdsQuotations;
  ASSERT_EQ(quotes.State(), dsInsert);
  // The first round presses OK on the row the picker opens on. The second goes to the last row and
  // presses Enter away from the grid, so both ways of closing are covered.
  for (bool by_enter : {false, true}) {
    SCOPED_TRACE(by_enter);
    // Blanks what the quotation already holds, either from the current contact or from the first
    // round. A picker that set nothing would otherwise pass on the old values.
    quotes.FieldByName("ContactName").SetAsString("");
    quotes.FieldByName("ContactNo").SetAsString("");
    std::string highlighted, highlighted_no;
    driver_->OnModal([&](TForm& form) {
      auto& picker = dynamic_cast<TfrmQuotesContactSelection&>(form);
      ASSERT_NE(picker.dbGrdContacts->DataSet(), nullptr);
      // Takes the data set the grid itself shows, so that the contact read as highlighted is the
      // one on the user's screen.
      TDataSet& listed = *picker.dbGrdContacts->DataSet();
      ASSERT_FALSE(listed.IsEmpty());
      if (by_enter) listed.Last();
      highlighted = listed.FieldByName("FullName").AsString();
      highlighted_no = listed.FieldByName("ContactNo").AsString();
      // No row is selected, so whatever is taken below comes from the highlight alone.
      EXPECT_EQ(picker.dbGrdContacts->SelectedRows().Count(), 0);
      if (by_enter) {
        // The key goes to whichever control has the focus when the picker opens, and the check
        // makes sure that this is not the grid. If no control has the focus, the picker itself
        // gets the key.
        QWidget* focused = QApplication::focusWidget();
        EXPECT_NE(focused, picker.dbGrdContacts);
        QTest::keyClick(focused != nullptr ? focused : &picker, Qt::Key_Return);
      } else {
        picker.cmdOK->click();
      }
      EXPECT_EQ(picker.ModalResult(), mrOk);
    });
    window.cmdSelectContactName->click();
    EXPECT_FALSE(highlighted.empty());
    EXPECT_EQ(quotes.FieldByName("ContactName").AsString(), highlighted);
    EXPECT_EQ(quotes.FieldByName("ContactNo").AsString(), highlighted_no);
    // The box on the window must show the new contact too, not just the field behind it.
    EXPECT_EQ(window.txtContactName->text().toStdString(), highlighted);
  }
  EXPECT_TRUE(SaveScreenshot(*window_, "walk-03-quotation-contact"));
}

// The contact is chosen with no quotation in editing, so the picker filters the list instead of
// filling fields. The contact number holds an apostrophe, which would end the quoted text of the
// filter too early if it were not doubled.
TEST_F(QuotationWindowTest, AContactChosenWhileBrowsingListsItsQuotationsAlsoWithAnApostrophe) {
  const std::string contact_no = "Ann O'Neil46000.5";
  std::string account_no;
  // Prepared in the tables before the client starts: Q-1002 is handed to the new contact, and the
  // contact itself is added so that the picker can offer it. `account_no` is filled here and used
  // after Start, which is why the captures are by reference.
  Start("Ada", "Lovelace", [&] {
    marl::TMarlTable quotes;
    quotes.SetTableName(Tables() + "Quotations");
    quotes.Open();
    ASSERT_TRUE(quotes.Locate("Reference", Variant("Q-1002"), 0));
    account_no = quotes.FieldByName("AccountNo").AsString();
    quotes.Edit();
    quotes.FieldByName("ContactNo").SetAsString(contact_no);
    quotes.FieldByName("ContactName").SetAsString("Ann O'Neil");
    quotes.Post();
    marl::TMarlTable contacts;
    contacts.SetTableName(Tables() + "Contacts");
    contacts.Open();
    contacts.Insert();
    contacts.FieldByName("ContactNo").SetAsString(contact_no);
    contacts.FieldByName("AccountNo").SetAsString(account_no);
    contacts.FieldByName("FirstName").SetAsString("Ann");
    contacts.FieldByName("Surname").SetAsString("O'Neil");
    contacts.FieldByName("FullName").SetAsString("Ann O'Neil");
    contacts.FieldByName("RecordState").SetAsString("");
    contacts.Post();
  });
  GoToQuotedAccount();
  window_->OpenQuotationForEdit();
  TfrmQuotations& window = Window();
  dm_->Navigation().OpenQuotationsOfAccount(account_no);
  driver_->OnModal([this, &contact_no](TForm& form) {
    auto& picker = dynamic_cast<TfrmQuotesContactSelection&>(form);
    EXPECT_EQ(picker.Caption(), "Available Account Contacts");
    ASSERT_TRUE(dm_->cdsContacts.Locate("ContactNo", Variant(contact_no), 0));
    // Selects the row as a click would, so OK is given a selected row here and not just a
    // highlighted one.
    picker.dbGrdContacts->SelectedRows().SetCurrentRowSelected(true);
    picker.cmdOK->click();
  });
  window.cmdSelectContactName->click();
  TRelayClientDataSet& quotes = dm_->cdsQuotations;
  // The apostrophe of the number appears doubled within the quotes, so the filter compares with
  // the number as it is stored.
  EXPECT_EQ(quotes.Filter(), "ContactNo = 'Ann O''Neil46000.5'");
  EXPECT_TRUE(quotes.Filtered());
  // Of the account's two quotations, Q-1001 belongs to another contact and drops out of the list.
  EXPECT_EQ(quotes.RecordCount(), 1);
  EXPECT_EQ(quotes.FieldByName("Reference").AsString(), "Q-1002");
  EXPECT_EQ(window.BasePgeCtrl->currentWidget(), window.BaseTsSummary);
}

// The same four settings as in the disabled case, but with "Read Only": the pages stay and a
// quotation can still be made and saved, while its lines cannot be entered. The boxes, the notes,
// the Word button and the price list are each checked, because each of them is a separate way in.
TEST_F(QuotationWindowTest, AllFourButtonsReadOnlyMakeLineEntryReadOnly) {
  Start("Ada", "Lovelace", [this] { AddButtonStates(Tables(), "Read Only"); });
  GoToQuotedAccount();
  TfrmQuotations& window = SavedQuotationOnProductInfo();
  EXPECT_TRUE(window.LineEntryReadOnly);
  for (QWidget* box : std::initializer_list<QWidget*>{
           window.txtPartNo, window.txtDescription, window.txtUnitCost, window.txtQty,
           window.txtPercent, window.txtOtherCosts, window.txtOverrideNetPrice}) {
    // The cast is not checked at run time, so the list above may hold nothing but QLineEdit boxes.
    // The notes box is tested on its own below for that reason.
    EXPECT_TRUE(static_cast<QLineEdit*>(box)->isReadOnly()) << box->objectName().toStdString();
  }
  EXPECT_TRUE(window.memLineItemNotes->isReadOnly());
  EXPECT_FALSE(window.cmdSendToWord->isEnabled());
  EXPECT_EQ(window.cmdSendToWord->toolTip().toStdString(), "Button Disabled");
  // The price list adds nothing.
  ASSERT_TRUE(dm_->cdsProducts.Locate("PartNo", Variant("HW-100"), 0));
  // In a window open for entry this double click puts the lines' data set into insert. Here it has
  // to stay in browse, with no line begun.
  window.DbGrdAllParts->OnDblClick();
  EXPECT_EQ(dm_->cdsQuotationDetails.State(), dsBrowse);
  EXPECT_TRUE(dm_->cdsQuotationDetails.IsEmpty());
}

// Forces a refusal by giving a new quotation the key of an existing one. The user must be told,
// must keep what was typed, and the quotation that owns the key must not be overwritten.
TEST_F(QuotationWindowTest, AQuotationTheServerRefusesShowsWhyAndStaysInEditing) {
  Start();
  const std::string account_no = GoToQuotedAccount();
  const std::string taken = Rows("select QuoteNo from Quotations where Reference = 'Q-1001'").at(0);
  window_->NewQuotationForContact();
  TfrmQuotations& window = Window();
  TRelayClientDataSet& quotes = dm_->cdsQuotations;
  // Replaces the number made for the new record, so the clash is met only when the server is asked
  // to store it.
  quotes.FieldByName("QuoteNo").SetAsString(taken);  // another quotation's key
  Type(window.txtQuoteTitle, "Clash");
  driver_->AnswerMessage(mrOk);
  EXPECT_FALSE(window.SaveRecord());
  const std::vector<std::string> messages = MessageTexts();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_FALSE(messages[0].empty());
  // Either state will do: what matters is that the record is still open, so the user can change it
  // and save again.
  EXPECT_TRUE(quotes.State() == dsEdit || quotes.State() == dsInsert);
  EXPECT_EQ(quotes.FieldByName("QuoteTitle").AsString(), "Clash");
  // The row under that key still has its old title. Had the save gone through as an update,
  // "Clash" would stand here.
  EXPECT_EQ(Rows("select Reference, QuoteTitle from Quotations where QuoteNo = '" + taken + "'"),
            std::vector<std::string>{"Q-1001|Office refresh"});
}

// Follows a group name with an apostrophe from the list into the products' filter. The same test
// then checks that viewing all parts lifts the group condition, and that closing the window puts
// back the filter for live rows.
TEST_F(QuotationWindowTest, GroupFilterTakesANameWithAnApostrophe) {
  // The product's GroupRef holds the group's name, "O'Brien Parts", and not the group's own
  // reference "G-OB". The filter expected below compares with the name, so the two rows must agree
  // on it.
  Start("Ada", "Lovelace", [this] {
    marl::TMarlTable products;
    products.SetTableName(Tables() + "Products");
    products.Open();
    products.Insert();
    products.FieldByName("PartNo").SetAsString("OB-1");
    products.FieldByName("GroupRef").SetAsString("O'Brien Parts");
    products.FieldByName("Description").SetAsString("Bracket");
    products.FieldByName("RecordState").SetAsString("");
    products.Post();
    marl::TMarlTable groups;
    groups.SetTableName(Tables() + "ProductGroups");
    groups.Open();
    groups.Insert();
    groups.FieldByName("GroupRef").SetAsString("G-OB");
    groups.FieldByName("GroupName").SetAsString("O'Brien Parts");
    groups.FieldByName("RecordState").SetAsString("");
    groups.Post();
  });
  GoToQuotedAccount();
  TfrmQuotations& window = SavedQuotationOnProductInfo();
  window.FormActivate();
  window.dbLckGroups->RefreshList();
  const int index = window.dbLckGroups->findText("O'Brien Parts");
  // Qt's findText gives -1 when the text is not in the list, and that must not be passed on to
  // ChooseItem.
  ASSERT_GE(index, 0);
  window.dbLckGroups->ChooseItem(index);
  EXPECT_TRUE(driver_->Prompts().empty());
  EXPECT_EQ(dm_->cdsProducts.Filter(),
            "GroupRef = 'O''Brien Parts' AND RecordState <> 'Deleted Record'");
  EXPECT_EQ(dm_->cdsProducts.RecordCount(), 1);
  window.cmdViewAllPartsClick();
  // The sample products plus the one added above, so no group condition is left on the list.
  EXPECT_EQ(dm_->cdsProducts.RecordCount(), setup::kSampleProductCount + 1);
  // Closing leaves the product list on its live rows.
  window.close();
  EXPECT_EQ(dm_->cdsProducts.Filter(), "RecordState <> 'Deleted Record'");
}

// Makes two screenshots and compares them with nothing; the test fails only if a step before them
// breaks or a picture cannot be saved.
TEST_F(QuotationWindowTest, ThePictureForAPersonToLookAt) {
  Start();
  const std::string account_no = GoToQuotedAccount();
  window_->OpenQuotationForEdit();
  TfrmQuotations& window = Window();
  window.FormActivate();
  dm_->Navigation().OpenQuotationsOfAccount(account_no);
  window.DbiMainGridDblClick();
  // Lets the waiting layout and paint events run, so that the picture shows the finished window.
  // The same is done again after the change of tab.
  TApplication::ProcessMessages();
  EXPECT_TRUE(SaveScreenshot(window, "quotations_main"));
  window.PgCtrlQuotations->setCurrentWidget(window.tsPartsInfo);
  TApplication::ProcessMessages();
  EXPECT_TRUE(SaveScreenshot(window, "quotations_product_info"));
}

// The printed quotation: its template read before every print (the shipped one by default, a
// chosen one after the choice), the line notes from the in-memory table, the preview maximised
// at 100 %, the printer writing a PDF, the designer, and the message when no template is found.
TEST_F(QuotationWindowTest, ThePrintedQuotationTakesItsTemplateBeforeEveryPrint) {
  Start();
  const std::string account_no = GoToQuotedAccount();
  window_->OpenQuotationForEdit();
  TfrmQuotations& window = Window();
  window.FormActivate();
  dm_->Navigation().OpenQuotationsOfAccount(account_no);
  ASSERT_TRUE(dm_->cdsQuotations.Locate("Reference", Variant("Q-1001"), 0));
  window.DbiMainGridDblClick();
  // The part numbers come from the server and not from the window, so the printed page is compared
  // with what is stored.
  const std::vector<std::string> parts = Rows(
      "select D.PartNo from QuotationDetails D, Quotations Q where D.QuoteNo = Q.QuoteNo "
      "and Q.Reference = 'Q-1001' and D.RecordState <> 'Deleted Record'");
  ASSERT_EQ(parts.size(), 2u);

  // The window's own handler runs as the preview is made (before it shows).
  std::vector<TWindowState> made;
  {
    // Wraps the window's handler instead of replacing it. The copy `own` runs first, so the state
    // recorded after it is the one that handler set.
    auto own = window.QuotesReport.OnPreviewFormCreate;
    window.QuotesReport.OnPreviewFormCreate = [own, &made](TReportPreview& preview) {
      own(preview);
      made.push_back(preview.WindowState());
    };
  }
  std::vector<TDrawnPage> pages;
  // Queues the handler for one preview and has to be called before each print. It empties `pages`
  // first, so if no preview opens, the check on the page count fails instead of seeing the pages
  // of the print before.
  auto preview = [this, &pages] {
    pages.clear();
    driver_->OnModal([&pages](TForm& form) {
      auto& shown = dynamic_cast<TReportPreview&>(form);
      EXPECT_EQ(shown.ZoomPercent(), 100);
      // Copied out while the preview exists, since the text is examined after the window has
      // closed.
      pages = shown.Pages();
      form.SetModalResult(mrOk);
    });
  };
  preview();
  window.PrintPreview();
  ASSERT_EQ(pages.size(), 1u);
  const std::string text = pages[0].Text();
  for (const char* expected : {"Quotation", "Office refresh", "Q-1001", "Grand Total"}) {
    EXPECT_TRUE(pages[0].ContainsText(expected)) << expected << "\n" << text;
  }
  for (const std::string& part : parts) EXPECT_TRUE(pages[0].ContainsText(part)) << part;
  EXPECT_FALSE(pages[0].ContainsText("Q-1002")) << "the current quotation only";
  EXPECT_EQ(made, std::vector<TWindowState>{wsMaximized});
  EXPECT_FALSE(pages[0].ContainsText("Delivered to the second floor"))
      << "a template without notes";

  // The printer: the print dialog's file.
  const std::string pdf = Root() + "TempDocs/quote.pdf";
  driver_->AnswerPrint(true, [&pdf](TPrintDialog& dialog) {
    dialog.PrintToFile = true;
    dialog.PrintFileName = pdf;
  });
  window.PrintReport();
  // The first four bytes identify a PDF. If the file was not written, the read leaves the four
  // zero characters in place and the comparison fails cleanly.
  std::ifstream printed(pdf, std::ios::binary);
  std::string head(4, '\0');
  printed.read(head.data(), 4);
  EXPECT_EQ(head, "%PDF");

  // A template of the user's with the notes section, chosen in QuoteTemplates/; a change to the
  // file shows at the next print.
  const std::string chosen = Root() + "QuoteTemplates/With Notes.rtm";
  // The stream is a temporary object and closes at the end of its statement, so the file is
  // complete before the next print reads it. The heading is put between two raw strings, and the
  // subreport on InMemLineItems prints the notes that the shipped template leaves out.
  auto write_template = [&chosen](const std::string& heading) {
    std::ofstream(chosen) << R"(<?xml version="1.0" encoding="UTF-8"?>
<dorvik-report version="1" pipeline="Quotations">
 <band kind="detail" name="ppDetailBand1" height="30">
  <label name="ppLabel1" width="80" height="8" caption=")"
                          << heading << R"("/>
  <datatext name="ppDBText1" top="9" width="80" height="5" field="Reference"/>
  <subreport name="ppNotes" top="16" width="150" height="10" pipeline="InMemLineItems">
   <band kind="detail" name="ppNotesDetail" height="6">
    <datatext name="ppDBText2" width="10" height="5" field="ItemNo"/>
    <datamemo name="ppDBMemo1" left="12" width="130" height="5" field="ItemNotes" stretch="true"/>
   </band>
  </subreport>
 </band>
</dorvik-report>
)";
  };
  write_template("Line Item Notes");
  driver_->AnswerFile(true, chosen);
  window.cmdSelectTemplateClick();
  EXPECT_EQ(Setting("RunningOptions", "TemplateFile").value_or(""), chosen);
  preview();
  window.PrintPreview();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0].ContainsText("Line Item Notes")) << pages[0].Text();
  EXPECT_TRUE(pages[0].ContainsText("Delivered to the second floor")) << pages[0].Text();
  // Only the file changes here; no template is chosen again. The new heading can appear only if
  // the print reads the file afresh.
  write_template("Notes Revised");
  preview();
  window.PrintPreview();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0].ContainsText("Notes Revised")) << pages[0].Text();

  // The designer opens on the loaded template, not modal.
  window.cmdDesignQuoteClick();
  ASSERT_NE(window.QuoteDesigner, nullptr);
  EXPECT_EQ(window.QuoteDesigner->Caption(), "ReportBuilder");
  EXPECT_TRUE(window.QuoteDesigner->isVisible());
  // The component ppNotes comes from the chosen file, so the designer works on that template and
  // not on the shipped one.
  EXPECT_NE(window.QuotesReport.FindComponent("ppNotes"), nullptr);
  window.QuoteDesigner->close();
  // Cleared by hand so that the null check further down means something: it shows that the refused
  // design command did not make a designer.
  window.QuoteDesigner.reset();

  // A choice cancelled keeps the setting; a template that is gone stops every print.
  driver_->AnswerFile(false);
  window.cmdSelectTemplateClick();
  EXPECT_EQ(Setting("RunningOptions", "TemplateFile").value_or(""), chosen);
  // The setting still names the file, so from here on the commands meet a path that leads nowhere.
  std::filesystem::remove(chosen);
  driver_->ClearPrompts();
  pages.clear();
  window.PrintPreview();
  window.cmdDesignQuoteClick();
  EXPECT_TRUE(pages.empty());
  EXPECT_EQ(window.QuoteDesigner, nullptr);
  // The text appears twice, once for the preview and once for the designer. Both commands check
  // the template before they open anything.
  EXPECT_THAT(MessageTexts(),
              ElementsAre("The current template file is not valid or can not be found\rYou must "
                          "set a valid template file using the Select Template button",
                          "The current template file is not valid or can not be found\rYou must "
                          "set a valid template file using the Select Template button"));
}

// "Send To MS Word": the messages without a quotation or a main template, the merge files, the
// document opened on the desktop and stored with its own quotation only, Cancel dropping it, a
// second send keeping the notes written after the bookmark, and a click during a run.
TEST_F(QuotationWindowTest, SendToWordBuildsTheDocumentAndStoresItWithItsOwnQuotation) {
  // The steps build on one another: the refusals come first, while no working file exists, and
  // then sends, saves and cancels act on the same file. The number of the quotation a document was
  // built for matters throughout, as the working file has one fixed name for all quotations.
  Start();
  // Records the paths handed to the desktop, so the test can tell what would have been opened, and
  // how often.
  RecordedDocumentOpener opener;
  const std::string account_no = GoToQuotedAccount();
  window_->OpenQuotationForEdit();
  TfrmQuotations& window = Window();
  window.FormActivate();
  const std::string working = Root() + "QuoteTemplates/TempHolder/MainQuote.docx";

  // No quotation.
  dm_->Navigation().OpenQuotationsOfAccount("NO-SUCH-ACCOUNT");
  window.cmdSendToWordClick();
  EXPECT_THAT(MessageTexts(), ElementsAre("There is no Quotation to send to MS Word"));
  driver_->ClearPrompts();

  dm_->Navigation().OpenQuotationsOfAccount(account_no);
  TRelayClientDataSet& quotes = dm_->cdsQuotations;
  ASSERT_TRUE(quotes.Locate("Reference", Variant("Q-1001"), 0));
  window.DbiMainGridDblClick();
  // The keys of both quotations are noted first, as the cursor has to leave Q-1001 to read the
  // other. It is then moved back and Q-1001 opened again, so that the sends below start from it.
  const std::string quote_a = quotes.FieldByName("QuoteNo").AsString();
  ASSERT_TRUE(quotes.Locate("Reference", Variant("Q-1002"), 0));
  const std::string quote_b = quotes.FieldByName("QuoteNo").AsString();
  ASSERT_TRUE(quotes.Locate("Reference", Variant("Q-1001"), 0));
  window.DbiMainGridDblClick();

  // No main template: the message, nothing written.
  SetSetting("QuotationsScreen", "MainQuoteDoc", "You need to set up a Quotation Template");
  window.cmdSendToWordClick();
  EXPECT_THAT(MessageTexts(), ElementsAre("The Quotation template can not be found\rUse the "
                                          "'Select Template' button to set up your template(s)"));
  EXPECT_FALSE(std::filesystem::exists(working));
  EXPECT_TRUE(opener.Opened().empty());
  // A refused send must not leave a document marked as waiting, or the next save would try to
  // store one that was never made.
  EXPECT_FALSE(window.FWordDocPending);
  driver_->ClearPrompts();

  // Templates of the user's: the main one with the placeholder, a one-row product table.
  const std::string main_template = Root() + "QuoteTemplates/Quotations/Mine.docx";
  {
    // The smallest template that shows both kinds of replacement: a merge field that becomes the
    // quotation's reference, and the placeholder paragraph that gives way to the table of lines.
    TDocxDocument main = TDocxDocument::CreateBlank();
    TDocxParagraph to;
    TDocxRun field;
    field.text = "Quote Reference";
    field.merge_field = true;
    to.runs = {field};
    main.AppendParagraph(to);
    main.AppendParagraph(TDocxParagraph("<Place product details here>"));
    main.SaveToFile(main_template);
    TDocxDocument product = TDocxDocument::CreateBlank();
    TDocxTable table;
    // A single row of merge fields is the pattern for a line. With the two lines of Q-1001 it has
    // to come out as two rows.
    TDocxRow row;
    for (const char* name : {"ItemNo", "PartNo", "NetPrice"}) {
      TDocxCell cell;
      TDocxParagraph paragraph;
      TDocxRun run;
      run.text = name;
      run.merge_field = true;
      paragraph.runs = {run};
      cell.paragraphs = {paragraph};
      row.cells.push_back(cell);
    }
    table.rows = {row};
    product.AppendTable(table);
    product.SaveToFile(Root() + "QuoteTemplates/QuotationProducts/Lines.docx");
  }
  SetSetting("QuotationsScreen", "MainQuoteDoc", main_template);
  SetSetting("QuotationsScreen", "QuoteDetailDoc",
             Root() + "QuoteTemplates/QuotationProducts/Lines.docx");
  // The test writes no such file, and still expects the send below to finish without a message:
  // ending notes are optional, unlike the main template.
  SetSetting("QuotationsScreen", "EndingNotesDoc", Root() + "QuoteTemplates/EndingNotes/none.docx");

  // A click while a run is in progress does nothing.
  window.FSendingToWord = true;
  window.cmdSendToWordClick();
  EXPECT_TRUE(opener.Opened().empty());
  // Must be lowered again, since the flag was raised by hand and no run is there to clear it; the
  // send below would do nothing.
  window.FSendingToWord = false;

  window.cmdSendToWordClick();
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(opener.Opened(), std::vector<std::string>{working});
  EXPECT_TRUE(window.cmdSendToWord->isEnabled());
  EXPECT_TRUE(window.FWordDocPending);
  // The send also puts the quotation into editing, so that the user's Save has a record to store
  // the document with and Cancel has something to drop.
  EXPECT_EQ(quotes.State(), dsEdit);
  {
    const TDocxDocument built = TDocxDocument::FromFile(working);
    EXPECT_NE(built.PlainText().find("Q-1001"), std::string::npos) << built.PlainText();
    EXPECT_FALSE(built.ContainsText("<Place product details here>"));
    EXPECT_TRUE(built.HasBookmark("AnyNotesCanGoHere"));
    ASSERT_EQ(built.Tables().size(), 1u);
    // The two rows are the two lines. This template brings no heading of its own, so there is one
    // table and no more.
    EXPECT_EQ(built.Tables()[0].size(), 2u) << "one row a line";
  }
  // The merge files: the exact header, 30 values, CR LF; the lines led by the currency.
  {
    // Opened in binary mode so that the line ends are seen as written, without any translation of
    // CR LF.
    std::ifstream in(Root() + "TempDocs/Quote.csv", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string header =
        "Account Name,Address 1,Address 2,Address 3,City,County,Postcode,Country,Region,Fax,"
        "Switchboard,Salutation,First Name,Surname,Job Title,QuoteNo,Quote Title,Quote Reference,"
        "Quotation Date,Currency,Item Count,Total Net Price,Total Disc Price,Total Other Costs,"
        "Total List Price,Total Lease Option 1,Total Lease Option 2,Total Lease Option 3,Grand "
        "Total,EnteredBy\r\n";
    ASSERT_EQ(text.rfind(header, 0), 0u) << text;
    const std::string record = text.substr(header.size());
    EXPECT_EQ(record.substr(record.size() - 2), "\r\n");
    // Thirty values, each between two quote marks, make 60. A missing value, or a quote mark
    // inside one, would change the number.
    EXPECT_EQ(std::count(record.begin(), record.end(), '"'), 60) << record;
    EXPECT_NE(record.find("\"" + quote_a + "\""), std::string::npos);
    std::ifstream details(Root() + "TempDocs/QuoteDetail.csv", std::ios::binary);
    std::string first_line;
    std::getline(details, first_line);
    EXPECT_EQ(first_line.rfind("\"Currency\",\"QuoteDetailID\",\"ItemNo\",\"QuoteNo\"", 0), 0u)
        << first_line;
  }

  // Moving to B: the pending document of A is not stored into B.
  ASSERT_TRUE(quotes.Locate("Reference", Variant("Q-1002"), 0));
  window.DbiMainGridDblClick();
  // Puts Q-1002 into editing so that the save really has a record to write. That is the moment at
  // which a document left over from Q-1001 could be stored with it.
  quotes.Edit();
  ASSERT_TRUE(window.SaveRecord());
  // Gives 1 or 0, as a quotation number belongs to one row: whether that quotation has a stored
  // document.
  auto stored = [this](const std::string& quote_no) {
    return Count("select count(*) from Quotations where QuoteNo = '" + quote_no +
                 "' and Template is not null");
  };
  EXPECT_EQ(stored(quote_b), 0);

  // A sent and saved: stored with A.
  ASSERT_TRUE(quotes.Locate("Reference", Variant("Q-1001"), 0));
  window.DbiMainGridDblClick();
  // Sent anew after the detour to the other quotation, and this time saved while it is still the
  // current one.
  window.cmdSendToWordClick();
  ASSERT_TRUE(window.SaveRecord());
  EXPECT_EQ(stored(quote_a), 1);
  EXPECT_FALSE(window.FWordDocPending);

  // The user writes notes after the bookmark and the next send keeps them; Cancel leaves the
  // stored document as it was.
  ASSERT_TRUE(window.FetchStoredWordDocument(quote_a));
  TDocxDocument edited = TDocxDocument::FromFile(working);
  edited.AppendParagraph(TDocxParagraph("Ann wants delivery in May."));
  edited.SaveToFile(working);
  // The record was at rest after the save, so it needs an edit before the changed document can be
  // saved with it.
  quotes.Edit();
  ASSERT_TRUE(window.SaveRecord());
  window.cmdSendToWordClick();
  EXPECT_TRUE(TDocxDocument::FromFile(working).ContainsText("Ann wants delivery in May."));
  // The bytes right after this send are noted, and the save that follows stores them. They are the
  // measure for two later checks: after the cancel, and after the direct build.
  const std::string kept = ReadFileBytes(working);
  ASSERT_TRUE(window.SaveRecord());
  window.cmdSendToWordClick();
  TDocxDocument changed = TDocxDocument::FromFile(working);
  // Written into the working file only. The cancel that follows must keep it out of the stored
  // document.
  changed.AppendParagraph(TDocxParagraph("Not to be kept."));
  changed.SaveToFile(working);
  ASSERT_TRUE(window.CancelEdit());
  EXPECT_FALSE(window.FWordDocPending);
  ASSERT_TRUE(window.FetchStoredWordDocument(quote_a));
  const TDocxDocument after_cancel = TDocxDocument::FromFile(working);
  EXPECT_TRUE(after_cancel.ContainsText("Ann wants delivery in May."));
  EXPECT_FALSE(after_cancel.ContainsText("Not to be kept."));
  // Compares the bytes, not just the text, so the fetch has to bring back exactly the document
  // stored before the cancelled send.
  EXPECT_EQ(ReadFileBytes(working), kept);
  EXPECT_TRUE(MessageTexts().empty());

  // The direct build: a new document in TempDocs/, opened, with the summary statement read as
  // rich text; the stored document untouched.
  std::filesystem::create_directories(Root() + "Data/Letters");
  std::ofstream(Root() + "Data/Letters/QuoteSummary.rtf") << "{\\rtf1 {\\b Terms} apply.}";
  opener.Clear();
  window.BuildWordQuotation();
  const std::string direct = Root() + "TempDocs/Quotation.docx";
  EXPECT_EQ(opener.Opened(), std::vector<std::string>{direct});
  const TDocxDocument built = TDocxDocument::FromFile(direct);
  // The direct build makes its own layout with two tables. The second has a row for each of the
  // two lines and three more.
  ASSERT_EQ(built.Tables().size(), 2u);
  EXPECT_EQ(built.Tables()[1].size(), 5u) << "two lines + 3";
  const std::string text = built.PlainText();
  EXPECT_NE(text.find("Office refresh"), std::string::npos) << text;
  EXPECT_NE(text.find("Line item  - 1 - Delivered to the second floor"), std::string::npos) << text;
  // The bold mark of the rich text is gone while its words remain, so the statement was read as
  // rich text and not copied in as raw characters.
  EXPECT_NE(text.find("Summary Statement\nTerms apply."), std::string::npos) << text;
  EXPECT_EQ(ReadFileBytes(working), kept);
}

// The Word template dialog: with no templates the three notices in the boxes and the settings;
// an .rtf refused, a .doc in lower case taken at once; design of a missing file told, of a set
// one opened on the desktop.
TEST_F(QuotationWindowTest, TheTemplateDialogTakesOnlyWordDocuments) {
  Start();
  RecordedDocumentOpener opener;
  GoToQuotedAccount();
  window_->OpenQuotationForEdit();
  TfrmQuotations& window = Window();
  for (const char* example : {"QuoteTemplates/Quotations/Example Quote Template 1.docx",
                              "QuoteTemplates/QuotationProducts/Example Products Table 1.docx",
                              "QuoteTemplates/EndingNotes/Example Ending Notes 1.docx"}) {
    // Removed so that the dialog finds no template to fall back on and has to show its notices.
    std::filesystem::remove(Root() + example);
  }
  SetSetting("QuotationsScreen", "MainQuoteDoc", "");
  // A path that is set but leads to no file must be treated like an empty setting; the two kinds
  // are mixed here on purpose.
  SetSetting("QuotationsScreen", "QuoteDetailDoc", Root() + "gone.docx");
  SetSetting("QuotationsScreen", "EndingNotesDoc", "");
  const std::string rtf = Root() + "QuoteTemplates/Quotations/letter.rtf";
  const std::string doc = Root() + "QuoteTemplates/Quotations/Quote.doc";
  std::ofstream(rtf) << "{\\rtf1}";
  // The content is no Word document at all, and yet the file is accepted below, while a proper
  // rich text file is refused. The choice goes by the file name's ending.
  std::ofstream(doc) << "x";
  std::vector<std::string> boxes;
  // The checks inside the handler count only if it runs. Without this flag the test could pass
  // with the dialog never opened.
  bool shown = false;
  driver_->OnModal([&](TForm& form) {
    auto& dialog = dynamic_cast<TfrmQuoteConfigScreen&>(form);
    shown = true;
    EXPECT_EQ(dialog.Caption(), "Quote Configuration");
    for (QLineEdit* box :
         {dialog.txtMainQuoteDefaultFileName, dialog.txtQuoteDetailsDefaultFileName,
          dialog.txtDefaultEndingNotesFileName}) {
      boxes.push_back(box->text().toStdString());
    }
    EXPECT_EQ(dialog.OpenQuotes.InitialDir, Root() + "QuoteTemplates/Quotations/");
    // No main template is set yet, so this click gives the first of the two messages expected at
    // the end.
    dialog.cmdDesignMainQuoteClick();
    // The answer is queued from inside the handler, just before the click that asks for it, since
    // each click opens a file dialog of its own.
    driver_->AnswerFile(true, rtf);
    dialog.cmdDefaultMainQuoteClick();
    EXPECT_EQ(Setting("QuotationsScreen", "MainQuoteDoc").value_or(""),
              "You need to set up a Quotation Template");
    driver_->AnswerFile(true, doc);
    dialog.cmdDefaultMainQuoteClick();
    // The box shows the bare file name, while the setting checked after the dialog has closed
    // holds the whole path.
    EXPECT_EQ(dialog.txtMainQuoteDefaultFileName->text().toStdString(), "Quote.doc");
    dialog.cmdDesignMainQuoteClick();
    dialog.cmdClose->click();
  });
  window.cmdConfigWordTemplatesClick();
  ASSERT_TRUE(shown);
  EXPECT_THAT(boxes, ElementsAre("You need to set up a Quotation Template",
                                 "You need to set up a Product Table Template",
                                 "You need to set up an Ending Notes Template"));
  // Opening the dialog writes the notices into the settings too, in place of the empty value or
  // the path without a file.
  EXPECT_EQ(Setting("QuotationsScreen", "QuoteDetailDoc").value_or(""),
            "You need to set up a Product Table Template");
  EXPECT_EQ(Setting("QuotationsScreen", "EndingNotesDoc").value_or(""),
            "You need to set up an Ending Notes Template");
  EXPECT_EQ(Setting("QuotationsScreen", "MainQuoteDoc").value_or(""), doc) << "kept after Close";
  EXPECT_THAT(MessageTexts(),
              ElementsAre("There is no file set up for the Main Quotation template\rYou must "
                          "select a Quotation template.",
                          "The file you have choosen is not an MSWord Document\rPlease select "
                          "another file to make the default document"));
  // The desktop was asked once, for the design click made after the .doc was chosen. The earlier
  // click, with nothing set, opened no file.
  EXPECT_EQ(opener.Opened(), std::vector<std::string>{doc});
}

// The shipped example templates make a whole quotation: every field filled, the heading and one
// row a line in place of the placeholder, the ending notes after the bookmark; the wait window
// shows while it is built. The stored document is then viewed, changed in the word processor and
// the refresh question stores it (Yes) or drops the change (No).
TEST_F(QuotationWindowTest, TheExampleTemplatesMakeTheQuotationAndAViewedDocumentIsRefreshed) {
  // Takes one quotation through its whole life in Word: nothing stored, sent, changed, viewed and
  // refreshed. Three places are kept apart on the way: the working file, the Template field on the
  // server and the state of the record.
  Start();
  RecordedDocumentOpener opener;
  const std::string account_no = GoToQuotedAccount();
  window_->OpenQuotationForEdit();
  TfrmQuotations& window = Window();
  window.FormActivate();
  const std::string working = Root() + "QuoteTemplates/TempHolder/MainQuote.docx";
  SetSetting("QuotationsScreen", "MainQuoteDoc",
             Root() + "QuoteTemplates/Quotations/Example Quote Template 1.docx");
  SetSetting("QuotationsScreen", "QuoteDetailDoc",
             Root() + "QuoteTemplates/QuotationProducts/Example Products Table 1.docx");
  SetSetting("QuotationsScreen", "EndingNotesDoc",
             Root() + "QuoteTemplates/EndingNotes/Example Ending Notes 1.docx");

  // No quotation to view.
  dm_->Navigation().OpenQuotationsOfAccount("NO-SUCH-ACCOUNT");
  window.cmdViewCurrentQuoteClick();
  EXPECT_THAT(MessageTexts(),
              ElementsAre("There is no quotation available to view in MS Word\rMake "
                          "sure you have a quotation open before trying to view it"));
  driver_->ClearPrompts();
  dm_->Navigation().OpenQuotationsOfAccount(account_no);
  TRelayClientDataSet& quotes = dm_->cdsQuotations;
  ASSERT_TRUE(quotes.Locate("Reference", Variant("Q-1001"), 0));
  window.DbiMainGridDblClick();
  const std::string quote_no = quotes.FieldByName("QuoteNo").AsString();

  // Never sent: nothing to view, no working file.
  window.cmdViewCurrentQuoteClick();
  EXPECT_THAT(MessageTexts(),
              ElementsAre("The current quote does not appear to be have been saved in the MS Word "
                          "format\rPlease make sure you have first used the 'Send To MS Word' "
                          "button to export to Word and then save it to the database"));
  // Viewing something that was never sent must leave no empty working file behind, as a later step
  // could take it for a document.
  EXPECT_FALSE(std::filesystem::exists(working));
  EXPECT_TRUE(opener.Opened().empty());
  driver_->ClearPrompts();

  // The send, with the wait window up while the document is made.
  bool waiting = false;
  std::string waiting_text;
  // Replaces the recording opener for one send, because the wait window has to be looked at in the
  // very moment the document is opened. Before that the document is not yet made, and afterwards
  // the window is gone.
  DocumentOpener previous = SetDocumentOpener([&](const std::string&) {
    auto* wait = window.findChild<TfrmLoadingWord*>();
    waiting = wait != nullptr && wait->isVisible();
    if (wait != nullptr) waiting_text = wait->lblLoading->text().toStdString();
  });
  window.cmdSendToWordClick();
  // Puts the recording opener back, so the later views are noted again. The handler used above
  // refers to local variables and is not needed any longer.
  SetDocumentOpener(previous);
  EXPECT_TRUE(waiting);
  EXPECT_EQ(waiting_text, "Please Wait While Loading MS Word...");
  EXPECT_EQ(window.findChild<TfrmLoadingWord*>(), nullptr) << "freed at the end";
  EXPECT_TRUE(MessageTexts().empty());
  {
    const TDocxDocument built = TDocxDocument::FromFile(working);
    const std::string text = built.PlainText();
    EXPECT_FALSE(built.ContainsText("<Place product details here>"));
    // The character looked for is the opening mark that Word puts around a merge field's name; one
    // left in the text would be a field without a value.
    EXPECT_EQ(text.find("\u00ab"), std::string::npos) << "every field filled: " << text;
    EXPECT_NE(text.find("Our reference: Q-1001"), std::string::npos) << text;
    EXPECT_NE(text.find("Item\tPart No\tDescription"), std::string::npos) << text;
    const std::vector<std::string> parts =
        Rows("select D.PartNo from QuotationDetails D where D.QuoteNo = '" + quote_no +
             "' and D.RecordState <> 'Deleted Record'");
    ASSERT_EQ(built.Tables().size(), 2u) << "the heading, then one table of the lines";
    // One row for each live line in the second table, with the heading in a table of its own
    // before it.
    ASSERT_EQ(built.Tables()[1].size(), parts.size());
    for (const std::string& part : parts) EXPECT_NE(text.find(part), std::string::npos) << part;
    const std::size_t notes = text.find("Terms of this quotation");
    ASSERT_NE(notes, std::string::npos) << text;
    // Order matters as well as presence: the ending notes must follow the letter's closing words.
    EXPECT_GT(notes, text.find("Yours sincerely,"));
    EXPECT_TRUE(built.HasBookmark("AnyNotesCanGoHere"));
  }

  // Changed in the word processor after the send and not yet stored: viewing stores it first,
  // so the fetch brings back the changed document.
  auto stored_text = [this, &quote_no] {
    // Asks the server with a query of its own, so neither the working file nor the window's data
    // set can pass for the stored document. The blob has to be requested, as it is the value
    // wanted here.
    TRelayClientDataSet query;
    query.SetSocket(dm_->cdsLiveQuery.Socket());
    query.EditMode = emReadOnly;
    query.FetchBlobs = true;
    query.SetSQL("Select Template From Quotations Where QuoteNo = '" + quote_no + "'");
    query.Open();
    const std::string bytes = query.FieldByName("Template").AsString();
    // Without a stored document there is nothing to parse, so the answer is an empty text.
    return bytes.empty() ? std::string() : TDocxDocument::FromBytes(bytes).PlainText();
  };
  {
    TDocxDocument changed = TDocxDocument::FromFile(working);
    changed.AppendParagraph(TDocxParagraph("Typed after the send."));
    changed.SaveToFile(working);
  }
  opener.Clear();
  window.cmdViewCurrentQuoteClick();
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(opener.Opened(), std::vector<std::string>{working});
  EXPECT_NE(stored_text().find("Typed after the send."), std::string::npos);
  EXPECT_TRUE(TDocxDocument::FromFile(working).ContainsText("Typed after the send."));
  // After the view the quotation is in editing with a document pending, just as after a send. The
  // refresh question below depends on that.
  EXPECT_EQ(quotes.State(), dsEdit);
  EXPECT_TRUE(window.FWordDocPending);
  EXPECT_TRUE(window.cmdRefresh->isEnabled());
  // The button is enabled but hidden, so a user cannot click it. The test calls the handlers
  // directly for that reason.
  EXPECT_FALSE(window.cmdRefresh->isVisible());
  EXPECT_FALSE(window.cmdViewCurrentQuote->isVisible());

  // Changed while viewed; No drops the change.
  struct Case {
    // The user's reply to the refresh question.
    TModalResult answer;
    // Whether the changed text is expected in the stored document afterwards.
    bool stored;
  };
  // No must come before Yes. Once Yes has stored the text, it would be found on the server
  // whatever a later No did.
  for (const Case& c : {Case{mrNo, false}, Case{mrYes, true}}) {
    SCOPED_TRACE(c.answer);
    // The first round goes on with the view opened above. Its refresh ends the editing, so the
    // second round needs a new view to have a document pending again.
    if (c.answer == mrYes) window.cmdViewCurrentQuoteClick();
    TDocxDocument viewed = TDocxDocument::FromFile(working);
    viewed.AppendParagraph(TDocxParagraph("Changed while viewed."));
    viewed.SaveToFile(working);
    driver_->ClearPrompts();
    driver_->AnswerMessage(c.answer);
    window.cmdRefreshClick();
    EXPECT_THAT(MessageTexts(),
                ElementsAre("Do you want to save any changes to the Word Document ?"));
    EXPECT_EQ(quotes.State(), dsBrowse);
    EXPECT_FALSE(window.FWordDocPending);
    EXPECT_FALSE(window.cmdRefresh->isEnabled());
    // Tests both outcomes with one line: the text has to be missing after No and present after
    // Yes.
    EXPECT_EQ(stored_text().find("Changed while viewed.") != std::string::npos, c.stored);
  }
  // Not in editing: no question.
  driver_->ClearPrompts();
  window.cmdRefreshClick();
  EXPECT_TRUE(MessageTexts().empty());
}

// The summary statement of the direct build opens in the word processor, modal, on
// Data/Letters/QuoteSummary.rtf; closing asks nothing (its own Save writes the file).
TEST_F(QuotationWindowTest, TheSummaryStatementOpensInTheWordProcessor) {
  // These windows are not among those the fixture's SetUp registers, and the word processor is one
  // the command needs.
  RegisterMailMergeWindows();
  RegisterDocumentWindows();
  Start();
  GoToQuotedAccount();
  window_->OpenQuotationForEdit();
  TfrmQuotations& window = Window();
  const std::string letters = Root() + "Data/Letters/";
  // Starts with no folder at all, so that its existence after the command shows that the command
  // made it.
  std::filesystem::remove_all(letters);
  struct Case {
    const char* statement;  // null: no file
    // The plain text expected in the editor, without the marks for bold.
    const char* shown;
  };
  // The case without a file comes first. It makes the command create the folder, which the second
  // case then needs: an output stream writes a file but does not make its folder.
  for (const Case& c :
       {Case{nullptr, ""}, Case{"{\\rtf1 Prices exclude {\\b VAT}.}", "Prices exclude VAT."}}) {
    if (c.statement != nullptr) std::ofstream(letters + "QuoteSummary.rtf") << c.statement;
    bool shown = false;
    driver_->OnModal([&](TForm& form) {
      auto& processor = dynamic_cast<TfrmWordProcessor&>(form);
      shown = true;
      EXPECT_EQ(processor.RichEdit1->toPlainText().toStdString(), c.shown);
      // Loading the text must not count as a change by the user.
      EXPECT_FALSE(processor.RichEdit1->document()->isModified());
      EXPECT_TRUE(processor.NoCloseQuestion);
      EXPECT_EQ(processor.OpenDialog1.InitialDir, letters);
      EXPECT_EQ(processor.OpenDialog1.FileName, "QuoteSummary.rtf");
      EXPECT_EQ(processor.SaveDialog1.InitialDir, letters);
      EXPECT_EQ(processor.SaveDialog1.FileName, "QuoteSummary.rtf");
      form.SetModalResult(mrOk);
    });
    window.cmdEditSummaryStatementClick();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(std::filesystem::is_directory(letters));
  }
  EXPECT_TRUE(MessageTexts().empty());
}

// The window's keys and hidden commands: Ctrl+Alt+V and Ctrl+Alt+P are taken and do nothing;
// the hidden direct build runs only with lines.
TEST_F(QuotationWindowTest, TheHiddenCommandsAndKeysOfTheWindow) {
  // Keys are sent to a box inside the window as from a keyboard, so it matters who holds the focus
  // and which actions are attached. The handlers of hidden commands are called directly, once with
  // lines and once without.
  Start();
  RecordedDocumentOpener opener;
  const std::string account_no = GoToQuotedAccount();
  window_->OpenQuotationForEdit();
  TfrmQuotations& window = Window();
  window.FormActivate();
  EXPECT_FALSE(window.actSendToWord->Visible());
  EXPECT_EQ(window.actSendToWord->Hint(), "Start up MSWord and view the current quotation");
  EXPECT_EQ(window.actViewQuotation->ShortCut(), "Ctrl+Alt+V");
  EXPECT_EQ(window.actViewQuotation->Hint(), "View the current quotation prior to printing");
  EXPECT_EQ(window.actPrintQuotation->ShortCut(), "Ctrl+Alt+P");
  EXPECT_EQ(window.actPrintQuotation->Hint(), "Print the current quotation");
  dm_->Navigation().OpenQuotationsOfAccount(account_no);
  ASSERT_TRUE(dm_->cdsQuotations.Locate("Reference", Variant("Q-1001"), 0));
  window.DbiMainGridDblClick();
  // Shortcuts work only in the active window, so the main window is made active before any key is
  // sent.
  QApplication::setActiveWindow(window_.get());
  window_->activateWindow();
  window.PgCtrlQuotations->setCurrentWidget(window.tsMainView);
  TApplication::ProcessMessages();
  // Puts the focus into the window and checks that it arrived before pressing. A key sent from
  // elsewhere would not pass the window's own actions and would prove nothing.
  auto press = [&window](Qt::Key key) {
    window.txtQuoteRef->setFocus();
    TApplication::ProcessMessages();
    ASSERT_EQ(QApplication::focusWidget(), window.txtQuoteRef);
    QTest::keyClick(QApplication::focusWidget(), key, Qt::ControlModifier | Qt::AltModifier);
    TApplication::ProcessMessages();
  };
  // The main window's price list (Ctrl+Alt+P) and visit report (Ctrl+Alt+V) do not open from
  // here.
  press(Qt::Key_V);
  press(Qt::Key_P);
  EXPECT_EQ(FindFormOfClass("TfrmProducts"), nullptr);
  // Without the window's own keys Ctrl+Alt+P would open the price list.
  window.removeAction(window.actPrintQuotation);
  press(Qt::Key_P);
  // The counterpart of the check above: with the window's own action taken away, the same key does
  // reach the main window. The earlier result was therefore the window's doing.
  EXPECT_NE(FindFormOfClass("TfrmProducts"), nullptr);
  // Attached again, so the window has its own keys for the rest of the test.
  window.addAction(window.actPrintQuotation);
  window.setFocus();
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_TRUE(opener.Opened().empty());
  EXPECT_EQ(dm_->cdsQuotations.State(), dsBrowse);

  // The invisible action cannot be triggered; its handler is what remains of it.
  window.actSendToWordExecute();
  EXPECT_EQ(opener.Opened(), std::vector<std::string>{Root() + "TempDocs/Quotation.docx"});
  // A new quotation has no lines: nothing.
  opener.Clear();
  // Begins a quotation without lines, the case in which the direct build must not start.
  window.StartQuotationFromContact();
  ASSERT_EQ(dm_->cdsQuotations.State(), dsInsert);
  window.ViewWordDoc1Click();
  EXPECT_TRUE(opener.Opened().empty());
}

// The quotation history's page goes up by FTP after its question, under the settings' folder;
// No asks nothing more; a refused transfer is told.
TEST_F(QuotationWindowTest, TheQuotationsPageIsUploadedAfterItsQuestion) {
  // Runs the upload against a server inside the test, so what arrived can be read back from it.
  // Three outcomes are covered: the question declined, the page stored, and the transfer refused.
  testing::LoopbackFtpServer server{"sales", "Ftp-Pa55"};
  Start();
  GoToQuotedAccount();
  window_->OpenQuotationForEdit();
  TfrmQuotations& window = Window();
  // The port is known only once the server is running, so it is taken from there before the first
  // upload.
  window.NMFTP1.Port = server.Port();
  constexpr char kQuestion[] =
      "Are you sure you want to export the Quotation data in the Quotation History grid to a HTML "
      "page ?";
  SetSetting("FTPSettings", "Host Address", "127.0.0.1");
  SetSetting("FTPSettings", "Username", "sales");
  SetSetting("FTPSettings", "Password", "Ftp-Pa55");
  // Put directly in front of the file name, hence the slash at its end: the page arrives as
  // public_html/Quotations.html.
  SetSetting("FTPSettings", "Additional Path", "public_html/");
  // The page is written by hand with a known text. Finding the same text on the server shows that
  // the file from HTMLDocs was sent.
  std::ofstream(Root() + "HTMLDocs/Quotations.html") << "<html>quotations</html>";
  // Both ways of declining are tried, since No and Cancel are different results. After either one
  // there is the question and no second message.
  for (TModalResult answer : {mrNo, mrCancel}) {
    driver_->ClearPrompts();
    driver_->AnswerMessage(answer);
    window.ExportUploadHtml();
    EXPECT_THAT(MessageTexts(), ElementsAre(kQuestion));
  }
  EXPECT_TRUE(server.Files().empty());
  driver_->ClearPrompts();
  driver_->AnswerMessage(mrYes);
  window.ExportUploadHtml();
  EXPECT_EQ(server.Files()["public_html/Quotations.html"], "<html>quotations</html>");
  EXPECT_THAT(MessageTexts(), ElementsAre(kQuestion, "File uploaded successfully"));
  server.RefuseStores(true);
  driver_->ClearPrompts();
  driver_->AnswerMessage(mrYes);
  // A refused transfer does two things: the message is shown and an exception leaves the call. A
  // caller that goes on after the upload has to expect the exception.
  EXPECT_ANY_THROW(window.ExportUploadHtml());
  // Makes sure that a second message exists before it is read by its index. More messages than two
  // are allowed here.
  ASSERT_GE(MessageTexts().size(), 2u);
  EXPECT_EQ(MessageTexts()[1], "The file could not be uploaded");
}

}  // namespace
}  // namespace dorvik
