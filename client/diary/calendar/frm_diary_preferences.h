// TfrmDiaryPreferences ("Preferences"): the modal dialog that edits the diary's settings in the
// section Preferences of the settings key's subkey Diary (Booleans "1"/"0"). The diary window
// reads them where it needs them; the limits on the labels are shown, not enforced.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

// The start-up views of the setting StartupScreen, shared with the diary window.
inline constexpr const char* kDayView = "Day View";
inline constexpr const char* kWeekView = "Week View";
inline constexpr const char* kMonthView = "Month View";

class TfrmDiaryPreferences : public TForm {
  Q_OBJECT

 public:
  // Builds the dialog and fills it from the settings (FormCreate).
  explicit TfrmDiaryPreferences(QWidget* owner = nullptr);

  QTabWidget* PageControl1 = nullptr;
  QLineEdit* txtDayViewInterval = nullptr;
  QComboBox* cboScreen = nullptr;
  QCheckBox* chkContactName = nullptr;
  QCheckBox* chkAccountName = nullptr;
  QCheckBox* chkEventTitle = nullptr;
  QComboBox* cboDiaryHourlyDisplay = nullptr;
  QLineEdit* txtReminderMinutes = nullptr;
  QCheckBox* chkReminder = nullptr;
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;

  void FormCreate();
  // Writes the values in the dialog's order and closes with OK. Reminder minutes that are not a
  // whole number show the conversion error and keep the dialog open with nothing written.
  void cmdOKClick();

 private:
  void SetupControls();
};

}  // namespace dorvik
