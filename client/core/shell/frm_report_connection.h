// TfrmReportConnection: "Report Selection", the modal dialog the main window's Reports command
// shows online when server reports are allowed: report from the server's data (chosen at
// opening) or from the local data. OK is both the default and the cancel button.
#pragma once

#include <QGroupBox>
#include <QRadioButton>

#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmReportConnection : public TForm {
  Q_OBJECT

 public:
  explicit TfrmReportConnection(QWidget* owner = nullptr);

  QGroupBox* grpDataSource = nullptr;  // "Data Source"
  QRadioButton* rdoOnline = nullptr;   // "Report From Server Data"
  QRadioButton* rdoOffline = nullptr;  // "Report From Local Data"
  TButton* cmdOK = nullptr;
};

}  // namespace dorvik
