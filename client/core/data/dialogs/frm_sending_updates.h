// TfrmSendingUpdates: the notice shown while cached changes are sent.
#pragma once

#include <QLabel>

#include "platform/ui/form.h"

namespace dorvik {

class TfrmSendingUpdates : public TForm {
  Q_OBJECT

 public:
  explicit TfrmSendingUpdates(QWidget* owner = nullptr);

  QLabel* lblSending = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace dorvik
