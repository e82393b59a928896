// TfrmSplashDorvikTessel: the borderless picture shown while the client starts; the main
// window closes it once it is up.
#pragma once

#include <QLabel>

#include "platform/ui/form.h"

namespace dorvik {

class TfrmSplashDorvikTessel : public TForm {
  Q_OBJECT

 public:
  explicit TfrmSplashDorvikTessel(QWidget* owner = nullptr);

  QLabel* imgSplash = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace dorvik
