// TfrmPreferences: the user's settings dialog, opened modally by the main window's
// "Preferences...". Eight pages show the settings of the settings store (start-up, quotations,
// connection, the personal user's name, house keeping, the account history's tab order, the
// e-mail program, and the mail account mail is sent and read through);
// OK writes them back in a fixed order and applies the invitation interval to the data module's
// timers at once, Cancel writes nothing. Three tools act at once: "Find..." fills in this
// machine's address, the purge removes the locally marked rows behind its password, and
// dragging a tab name rewrites AHTabOrder.txt.
//
// Requires the running data module (its mode, cdsUsers, cdsCurrency, timers and services). GUI
// thread only; messages go through the UiDriver.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <string>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

// The account history's tabs in their order when AHTabOrder.txt is missing.
const std::vector<std::string>& DefaultHistoryTabOrder();

class TfrmPreferences : public TForm {
  Q_OBJECT

 public:
  // Builds the window and runs FormCreate. In personal mode a failure to read the user's names
  // from cdsUsers raises (the dialog does not open).
  explicit TfrmPreferences(TdmDbiSoloDorvik& dm, QWidget* owner = nullptr);

  QTabWidget* PageControl1 = nullptr;
  QWidget *tsStartUpOptions = nullptr, *tsQuotations = nullptr, *tsConnectionOptions = nullptr,
          *tsPersonalVersion = nullptr, *tsHouseKeeping = nullptr, *tsAccountHistory = nullptr,
          *tsEMailSettings = nullptr, *tsEMailAccount = nullptr;

  // "Start-Up Options"
  QCheckBox* chkShowCustomer = nullptr;
  QCheckBox* chkShowContacts = nullptr;
  QCheckBox* chkScrollingtext = nullptr;
  QCheckBox* chkWholeNumbers = nullptr;
  QCheckBox* chkShowSplash = nullptr;  // hidden, reads and writes nothing
  QSpinBox* txtInterval = nullptr;     // minutes
  QLabel* lblFiscalStart = nullptr;
  QComboBox* cboMonth = nullptr;
  QLineEdit* txtDefaultCountry = nullptr;
  QCheckBox* chkShowPasswordDialog = nullptr;
  // "Quotations"
  QComboBox* cboCurrency = nullptr;              // its list is refilled each time it drops down
  QCheckBox* chkFormatQuoteWordTable = nullptr;  // hidden
  // "Connection Options"
  QLineEdit* txtIPAddress = nullptr;
  QLineEdit* txtPortNo = nullptr;
  QLineEdit* txtLocalPortNo = nullptr;
  QLineEdit* txtLocalIPAddress = nullptr;
  TButton* cmdGetLocalIPAddress = nullptr;
  QLineEdit* txtRCPortNo = nullptr;  // hidden
  QComboBox* cboTimeDiff = nullptr;  // "-" or "+"
  QSpinBox* spHours = nullptr;
  // "Personal Version" (destroyed outside personal mode)
  QLineEdit* txtFirstname = nullptr;
  QLineEdit* txtSurname = nullptr;
  // "House Keeping"
  TButton* cmdDeleteAll = nullptr;
  // "Account History"
  QListWidget* lstAccountHistory = nullptr;
  // "EMail Settings"
  QGroupBox* grpEMailClient = nullptr;
  QRadioButton* rdoOutlookAsEMailClient = nullptr;
  QRadioButton* rdoOtherEMailClient = nullptr;
  QCheckBox* chkExchangeServer = nullptr;
  // "E-mail": the account of the settings section EMailClient. The passwords are typed and shown
  // masked; empty ports and folders stand for their defaults.
  QLineEdit *txtSmtpServer = nullptr, *txtSmtpPort = nullptr, *txtSmtpUser = nullptr,
            *txtSmtpPassword = nullptr;
  QComboBox* cboSmtpTLS = nullptr;  // "STARTTLS", "TLS", "None"
  QLineEdit *txtImapServer = nullptr, *txtImapPort = nullptr, *txtImapUser = nullptr,
            *txtImapPassword = nullptr, *txtImapFolder = nullptr;
  QComboBox* cboImapTLS = nullptr;
  QLineEdit *txtSenderAddress = nullptr, *txtSenderName = nullptr, *txtInboxFolder = nullptr,
            *txtContactsFolder = nullptr;
  TButton* cmdTestEMail = nullptr;

  TButton* Button1 = nullptr;  // "OK"
  TButton* Button2 = nullptr;  // "Cancel"

  // State besides the controls.
  bool OriginalWholeNumbers = false;
  std::string OriginalFullName;
  bool TimeDiffChanged = false;

  // ---- Handlers -----------------------------------------------------------------------------
  void FormCreate();
  // Currency, the Word-table flag and the whole-numbers flag (remembered); errors ignored.
  void FormShow();
  // OK: writes every setting in its order; keeps the dialog open (result none) for an empty
  // local address or an incomplete personal name, with the values of the other steps written.
  void Button1Click();
  // Refills the currency list from cdsCurrency ("Unable to open the Currency Table" on error).
  void cboCurrencyDropDown();
  void tsQuotationsShow();
  void cboMonthChange();
  void cboTimeDiffChange() { TimeDiffChanged = true; }
  void spHoursChange() { TimeDiffChanged = true; }
  void cmdGetLocalIPAddressClick();
  // Asks for the purge password (any letter case) and, confirmed, purges the marked rows.
  void cmdDeleteAllClick();
  // Loads AHTabOrder.txt, or the default order when it is missing or unreadable.
  void tsAccountHistoryShow();
  // A drag over the list is always accepted.
  bool lstAccountHistoryDragOver() const { return true; }
  // The selected names are taken out and put in at `drop_row` (the item under the drop point;
  // -1 or past the last item: at the end), then the list is written to AHTabOrder.txt, replacing
  // it; errors while writing are ignored.
  void lstAccountHistoryDragDrop(int drop_row);
  // Connects to the sending server and to the Inbox (the IMAP server, else the Maildir folder)
  // as the "E-mail" page now says, and tells what worked and what failed, with the servers'
  // reasons (never a password). Sends and changes nothing.
  void cmdTestEMailClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SetupStartUpPage();
  void SetupQuotationsPage();
  void SetupConnectionPage();
  void SetupPersonalPage();
  void SetupHouseKeepingPage();
  void SetupAccountHistoryPage();
  void SetupEMailPage();
  void SetupEMailAccountPage();
  void LoadEMailAccount();
  void WriteEMailAccount();
  void SetupButtons();
  // The OK steps that write; each returns false when the dialog must stay open.
  void WriteCurrency();
  bool ChangePersonalName();
  void PageShown(int index);

  TdmDbiSoloDorvik& dm_;
};

// Registers TfrmPreferences for the main window's "Preferences..." over the running data module.
void RegisterPreferencesWindow();

}  // namespace dorvik
