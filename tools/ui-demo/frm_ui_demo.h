// The demo window of the UI layer: a scrolling banner, a grid and a navigator
// over an in-memory contacts list, a data-aware edit, and a menu whose date
// command opens the date dialog.
#pragma once

#include <QLabel>

#include "client/core/marquee.h"
#include "platform/db/data_source.h"
#include "platform/ui/action.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "platform/ui/memory_dataset.h"

namespace dorvik {

class TfrmUiDemo : public TForm {
  Q_OBJECT

 public:
  explicit TfrmUiDemo(QWidget* owner = nullptr);

  TMemoryDataSet cdsContacts;
  TDataSource dsContacts;

  TMarquee* mqBanner = nullptr;
  TDBGrid* dbgContacts = nullptr;
  TDBNavigator* navContacts = nullptr;
  TDBEdit* txtName = nullptr;
  QLabel* lblDate = nullptr;
  TActionList* actions = nullptr;
  TAction* actPickDate = nullptr;
  TAction* actExit = nullptr;

  // Opens the date dialog and shows the date chosen.
  void actPickDateExecute();

 private:
  void SetupData();
  void SetupControls();
  void SetupMenu();
};

}  // namespace dorvik
