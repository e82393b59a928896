// TfrmConnecting: the notice shown while the client connects to the central server. Its
// banner scrolls from creation until the window closes or is hidden by StopAndHide.
#pragma once

#include "client/core/base/marquee.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmConnecting : public TForm {
  Q_OBJECT

 public:
  explicit TfrmConnecting(QWidget* owner = nullptr);

  TMarquee* Marquee = nullptr;

  // Stops the banner and hides the window (the data module keeps it).
  void StopAndHide();

 protected:
  void DoClose(TCloseAction& action) override;
  void showEvent(QShowEvent* event) override;
};

}  // namespace dorvik
