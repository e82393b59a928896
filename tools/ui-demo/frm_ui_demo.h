// The demo of the UI layer: an MDI main window (menus, tool bar, status bar
// with hints, the scrolling banner) with one module window over an in-memory
// contacts list: labelled data-aware fields, a navigator and a grid sized to
// its columns. The date command opens the client core's date dialog.
#pragma once

#include <QLabel>

#include "client/core/base/marquee.h"
#include "platform/db/data_source.h"
#include "platform/db/memory_dataset.h"
#include "platform/ui/action.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "platform/ui/status_bar.h"

namespace dorvik {

// The contacts module window (an MDI child of the demo's main window).
class TfrmDemoContacts : public TForm {
  Q_OBJECT

 public:
  TfrmDemoContacts(QWidget* owner, TDataSource& source);

  TDBNavigator* navContacts = nullptr;
  TDBEdit* txtName = nullptr;
  TDBEdit* txtCompany = nullptr;
  TDBComboBox* cboCity = nullptr;
  TDBSpinEdit* spnCalls = nullptr;
  TDBDateEdit* dtpSince = nullptr;
  TDBCheckBox* chkActive = nullptr;
  TDBGrid* dbgContacts = nullptr;
};

class TfrmUiDemo : public TForm {
  Q_OBJECT

 public:
  // Becomes the application's main form when there is none.
  explicit TfrmUiDemo(QWidget* owner = nullptr);
  ~TfrmUiDemo() override;

  TMemoryDataSet cdsContacts;
  TDataSource dsContacts;

  TMarquee* mqBanner = nullptr;
  QLabel* lblDate = nullptr;
  TActionList* actions = nullptr;
  TAction* actNewRecord = nullptr;
  TAction* actSaveRecord = nullptr;
  TAction* actCancelEdit = nullptr;
  TAction* actDeleteRecord = nullptr;
  TAction* actPickDate = nullptr;
  TAction* actCascade = nullptr;
  TAction* actTileHoriz = nullptr;
  TAction* actTileVert = nullptr;
  TAction* actExit = nullptr;
  TStatusPanel* stspnlState = nullptr;
  TStatusPanel* stspnlCount = nullptr;
  TStatusPanel* stspnlHint = nullptr;

  // The contacts window, opened once (brought to the front when open).
  TfrmDemoContacts* OpenContacts();
  TfrmDemoContacts* Contacts() const;
  // The contacts grid (of the contacts window, opened when needed).
  TDBGrid* dbgContacts = nullptr;

  // Opens the date dialog and shows the date chosen.
  void actPickDateExecute();

 private:
  void SetupData();
  void SetupActions();
  void SetupMenuAndTools();
  void SetupStatus();
  void ShowState();
};

}  // namespace dorvik
