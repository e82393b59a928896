// TfrmDorvikPersonalUsername: asks a personal installation's user for a first name and a
// surname. It closes (by OK or its close button) only with both filled in.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmDorvikPersonalUsername : public TForm {
  Q_OBJECT

 public:
  explicit TfrmDorvikPersonalUsername(QWidget* owner = nullptr);

  QLabel* lblExplanation = nullptr;
  QLabel* lblFirstName = nullptr;
  QLabel* lblSurname = nullptr;
  QLineEdit* txtFirstName = nullptr;
  QLineEdit* txtSurname = nullptr;
  TButton* Button1 = nullptr;  // "OK"

  std::string FirstName() const { return txtFirstName->text().toStdString(); }
  std::string Surname() const { return txtSurname->text().toStdString(); }

 protected:
  // Refuses with "The User must have both a First Name and a Surname" while a name is missing.
  bool CloseQuery() override;
  void showEvent(QShowEvent* event) override;
};

}  // namespace dorvik
