// TfrmLoadingWord: the small wait window shown while a quotation's Word document is built
// ("Please Wait While Loading MS Word...", white on navy, centred on the main window). The
// build runs on the GUI thread, so the window is painted once before it starts and the user
// watches it until the build ends.
#pragma once

#include <QLabel>
#include <memory>

#include "platform/ui/form.h"

namespace dorvik {

class TfrmLoadingWord : public TForm {
  Q_OBJECT

 public:
  explicit TfrmLoadingWord(QWidget* owner = nullptr);

  QLabel* lblLoading = nullptr;
};

// Shows a TfrmLoadingWord (not modal) for as long as it lives, painted before the constructor
// returns; closes and frees it at every end of the scope, also on an error.
class TLoadingWordShown {
 public:
  explicit TLoadingWordShown(QWidget* owner);
  ~TLoadingWordShown();
  TLoadingWordShown(const TLoadingWordShown&) = delete;
  TLoadingWordShown& operator=(const TLoadingWordShown&) = delete;

 private:
  std::unique_ptr<TfrmLoadingWord> window_;
};

}  // namespace dorvik
