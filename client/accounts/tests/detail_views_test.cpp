// The account and contact detail views over the data module's current rows: what they show,
// that nothing in them takes typing, and that Enter and Escape close them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "client/accounts/accounts/frm_account_details.h"
#include "client/accounts/tests/account_window_fixture.h"
#include "platform/ui/form_registry.h"

namespace dorvik {
namespace {

TEST_F(AccountWindowTest, DetailViewsShowTheCurrentRowsAndTakeNoTyping) {
  Start();
  Search("Hallam");
  const std::string account_no = dm_->cdsAccounts.FieldByName("AccountNo").AsString();
  accounts_->DbiMainGridDblClick();  // opens the account's contacts
  ASSERT_FALSE(dm_->cdsContacts.IsEmpty());

  std::unique_ptr<TForm> form(CreateFormOfClass("TfrmAccountDetails", nullptr));
  auto* account = dynamic_cast<TfrmAccountDetails*>(form.get());
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(account->Caption(), "Account Details");
  EXPECT_EQ(account->BorderStyle(), TFormBorderStyle::bsDialog);
  EXPECT_EQ(account->txtAccountName->text(), "Hallam Steel");
  EXPECT_EQ(account->txtRegion->text().toStdString(),
            dm_->cdsAccounts.FieldByName("Region").AsString());
  EXPECT_EQ(account->txtPostcode->DataField(), "Postcode");
  EXPECT_EQ(account->Button1->Caption(), "Close");
  EXPECT_TRUE(account->Button1->Default());
  EXPECT_TRUE(account->Button1->Cancel());

  std::unique_ptr<TForm> other(CreateFormOfClass("TfrmContactDetails", nullptr));
  auto* contact = dynamic_cast<TfrmContactDetails*>(other.get());
  ASSERT_NE(contact, nullptr);
  EXPECT_EQ(contact->Caption(), "Contact Details");
  EXPECT_EQ(contact->txtSurname->text().toStdString(),
            dm_->cdsContacts.FieldByName("Surname").AsString());
  EXPECT_EQ(contact->txtAccountName->text(), "Hallam Steel");
  EXPECT_TRUE(contact->txtEMail->wordWrap());

  // Shown modally: typing changes nothing, and Escape or Enter closes the view.
  for (TForm* view : {static_cast<TForm*>(account), static_cast<TForm*>(contact)}) {
    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
      driver_->OnModal([key](TForm& shown) {
        for (QWidget* widget : shown.ClientArea()->findChildren<QWidget*>()) {
          if (widget->isVisible() && widget->focusPolicy() != Qt::NoFocus &&
              qobject_cast<TButton*>(widget) == nullptr) {
            ADD_FAILURE() << widget->objectName().toStdString() << " takes the focus";
          }
        }
        QTest::keyClicks(&shown, "typed");
        QTest::keyClick(&shown, static_cast<Qt::Key>(key));
      });
      EXPECT_EQ(view->ShowModal(), mrCancel);
    }
  }
  EXPECT_EQ(dm_->cdsAccounts.State(), dsBrowse);
  EXPECT_EQ(dm_->cdsContacts.State(), dsBrowse);
  EXPECT_EQ(dm_->cdsAccounts.FieldByName("AccountNo").AsString(), account_no);
}

TEST_F(AccountWindowTest, DetailViewsAreEmptyWithoutACurrentRow) {
  Start();
  // At start the account list is empty ("No Such Account").
  ASSERT_TRUE(dm_->cdsAccounts.IsEmpty());
  TfrmAccountDetails account;
  EXPECT_EQ(account.txtAccountName->text(), "");
  EXPECT_EQ(account.txtCity->text(), "");
  TfrmContactDetails contact;
  EXPECT_EQ(contact.txtFirstName->text(), "");
}

}  // namespace
}  // namespace dorvik
