/*
 * Collects connection settings in one window and writes them to the settings store when OK is
 * clicked. The constructor creates the controls, lays them out and then, if a marker file is
 * present, reduces the window to the server address. Button1Click works from the controls alone,
 * whether they are visible or hidden, so the reduced window has to fill in the values it hides.
 * Validation comes before the first write, and a refused click resets the modal result to keep the
 * window open.
 */
#include "client/core/data/dialogs/frm_ip_address_setup.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QStyle>
#include <QVBoxLayout>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/base/cde_form_helpers.h"
#include "platform/os/paths.h"
#include "platform/rtl/formatting.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr char kExplanation[] =
    "Your system administrator needs to provide you with an IP Address, User Name and Password. "
    "You must not run the program until you sucessfully connect to the server for the first "
    "time.";
constexpr char kNewClientExplanation[] =
    "Please enter the IP Address which should have been sent to you via Email";
constexpr char kInvalidLocalAddress[] =
    "The IP Address for this machine is invalid\rYou need to go to Preferences to put in your IP "
    "Address before changing any data";
// Replaces the full window's height of 380 once the middle rows are hidden.
constexpr int kNewClientHeight = 166;

QFrame* NewBevel(QWidget* parent, const char* name) {
  auto* bevel = NewControl<QFrame>(parent, name);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  return bevel;
}

// Wrapping lets the long explanations break over several lines instead of forcing the window
// wider.
QLabel* NewWrappedLabel(QWidget* parent, const char* name, const char* text) {
  auto* label = NewControl<QLabel>(parent, name, text);
  label->setWordWrap(true);
  return label;
}

}  // namespace

TfrmIPAddressSetup::TfrmIPAddressSetup(QWidget* owner) : TForm(owner) {
  SetName("frmIPAddressSetup");
  SetCaption("IPAddress and Port Setup");
  SetBorderStyle(TFormBorderStyle::bsSingle);
  // The order matters: SetupLayout uses the pointers that SetupControls fills, and
  // ApplyNewClientLayout comes last because it overrides the texts, size and caption set before
  // it.
  SetupControls();
  SetupLayout();
  // Only the file's presence counts, not its contents, and the letter case of its name makes no
  // difference.
  new_client_ = FindFileIgnoringCase(ProgramFolder(), "NewClient.ini").has_value();
  if (new_client_) ApplyNewClientLayout();
}

void TfrmIPAddressSetup::SetupControls() {
  QWidget* area = ClientArea();
  imgNetwork = NewControl<QLabel>(area, "imgNetwork");
  imgNetwork->setPixmap(ThemePicture("network-workgroup", 48));
  imgNetwork->setAlignment(Qt::AlignTop);
  Bevel1 = NewBevel(area, "Bevel1");
  Label7 = NewWrappedLabel(area, "Label7", kExplanation);

  lblIPAddress = NewControl<QLabel>(area, "lblIPAddress", "Server IP Address");
  txtIPAddress = NewControl<QLineEdit>(area, "txtIPAddress");
  lblIPAddress->setBuddy(txtIPAddress);
  lblPort = NewControl<QLabel>(area, "lblPort", "Port");
  // The port starts with a valid number, so it passes the check in Button1Click unless the user
  // changes it.
  txtPort = NewControl<QLineEdit>(area, "txtPort", "9000");
  lblPort->setBuddy(txtPort);
  lblLocalIPAddress = NewControl<QLabel>(area, "lblLocalIPAddress", "This Machines IP Address");
  txtLocalIPAddress = NewControl<QLineEdit>(area, "txtLocalIPAddress");
  lblLocalIPAddress->setBuddy(txtLocalIPAddress);
  Button3 = NewControl<QPushButton>(area, "Button3", "Find...");

  lblTimeDiff = NewWrappedLabel(
      area, "lblTimeDiff",
      "Synchronisation - This section is only applicable if the Server is running in another "
      "contry and is using a different time zone");
  chkEnableTimeDiff = NewControl<QCheckBox>(area, "chkEnableTimeDiff",
                                            "Check this box to set up a time difference");
  lblDiffUnits = NewControl<QLabel>(area, "lblDiffUnits", "Select units (either + or -)");
  cboDiffUnits = NewControl<QComboBox>(area, "cboDiffUnits");
  cboDiffUnits->addItems({"-", "+"});
  // Adding items to an empty combo box selects the first one, so the selection is cleared
  // afterwards. Button1Click relies on the index -1 to see that no sign has been chosen; without
  // this line "-" would be taken silently.
  cboDiffUnits->setCurrentIndex(-1);
  cboDiffUnits->setEnabled(false);
  lblDiffUnits->setBuddy(cboDiffUnits);
  lblDiffHours = NewControl<QLabel>(area, "lblDiffHours", "Select the Hours Difference");
  spDiffHours = NewControl<QSpinBox>(area, "spDiffHours");
  // The box offers 0 to 24, but with the difference switched on Button1Click accepts 1 to 23. The
  // starting 0 thus serves as "not chosen yet".
  spDiffHours->setRange(0, 24);
  spDiffHours->setValue(0);
  spDiffHours->setEnabled(false);
  lblDiffHours->setBuddy(spDiffHours);
  lblAheadHint = NewWrappedLabel(area, "lblAheadHint",
                                 "If your Server is running in a country that is 2 hours ahead "
                                 "then you need to select (+) 2 hours.");
  lblBehindHint = NewWrappedLabel(area, "lblBehindHint",
                                  "If your Server is running in a country that is 2 hours behind "
                                  "then you need to select (-) 2 hours.");

  Button1 = NewControl<TButton>(area, "Button1", "OK");
  // OK asks to close with mrOk, and Button1Click takes that back with mrNone when the entries will
  // not do.
  Button1->SetModalResult(mrOk);
  Button1->SetDefault(true);
  Button2 = NewControl<TButton>(area, "Button2", "Cancel");
  Button2->SetModalResult(mrCancel);
  Button2->SetCancel(true);

  // The toggled signal also fires when code changes the box, so the two inputs follow its state
  // however it is set.
  connect(chkEnableTimeDiff, &QCheckBox::toggled, this,
          &TfrmIPAddressSetup::chkEnableTimeDiffClick);
  connect(Button3, &QPushButton::clicked, this, &TfrmIPAddressSetup::Button3Click);
  Button1->OnClick = [this] { Button1Click(); };
}

void TfrmIPAddressSetup::SetupLayout() {
  auto* intro = new QHBoxLayout;
  intro->addWidget(imgNetwork);
  intro->addWidget(Label7, 1);

  auto* addresses = new QGridLayout;
  addresses->addWidget(lblIPAddress, 0, 0);
  addresses->addWidget(txtIPAddress, 0, 1, 1, 2);
  addresses->addWidget(lblPort, 1, 0);
  addresses->addWidget(txtPort, 1, 1);
  addresses->addWidget(lblLocalIPAddress, 2, 0);
  addresses->addWidget(txtLocalIPAddress, 2, 1);
  addresses->addWidget(Button3, 2, 2);
  addresses->setColumnStretch(1, 1);

  auto* difference = new QGridLayout;
  difference->addWidget(lblTimeDiff, 0, 0, 1, 2);
  difference->addWidget(chkEnableTimeDiff, 1, 0, 1, 2);
  difference->addWidget(lblDiffUnits, 2, 0);
  difference->addWidget(cboDiffUnits, 2, 1);
  difference->addWidget(lblDiffHours, 3, 0);
  difference->addWidget(spDiffHours, 3, 1);
  difference->addWidget(lblAheadHint, 4, 0, 1, 2);
  difference->addWidget(lblBehindHint, 5, 0, 1, 2);
  difference->setColumnStretch(1, 1);

  auto* layout = new QVBoxLayout(ClientArea());
  layout->addLayout(intro);
  layout->addLayout(addresses);
  layout->addWidget(Bevel1);
  layout->addLayout(difference);
  // Takes up spare height, keeping the buttons at the bottom edge.
  layout->addStretch();
  layout->addLayout(ButtonRow({Button1, Button2}));
  resize(440, 380);
}

void TfrmIPAddressSetup::ApplyNewClientLayout() {
  // The buttons move up by themselves: every row between them and the address is hidden.
  Label7->setText(kNewClientExplanation);
  for (QWidget* w : std::initializer_list<QWidget*>{
           lblPort, txtPort, lblLocalIPAddress, txtLocalIPAddress, Button3, lblTimeDiff,
           chkEnableTimeDiff, lblDiffUnits, cboDiffUnits, lblDiffHours, spDiffHours, lblAheadHint,
           lblBehindHint, imgNetwork, Bevel1}) {
    w->hide();
  }
  // These boxes are hidden but Button1Click still reads them. An empty machine address would bring
  // up its warning and keep the window open, with no visible box in which to cure it.
  txtPort->setText("9000");
  txtLocalIPAddress->setText("127.0.0.1");
  // The width stays at the 440 from SetupLayout, so the window becomes 440 by 166.
  resize(width(), kNewClientHeight);
  SetCaption("Server IP Address");
}

void TfrmIPAddressSetup::chkEnableTimeDiffClick() {
  bool on = chkEnableTimeDiff->isChecked();
  // Unticking disables the inputs but keeps their values, so ticking again brings back the earlier
  // choice. Button1Click ignores them while the box is unticked.
  cboDiffUnits->setEnabled(on);
  spDiffHours->setEnabled(on);
}

void TfrmIPAddressSetup::Button3Click() {
  MessageBox(
      "Before you try to retrieve this machines IP Address, you must make sure you are not "
      "connected to the internet\rIf you are connected to the internet you will get the incorrect "
      "IP Address, and synchronization may not work correctly",
      kDorvik, TMsgIcon::Information);
  // Replaces anything already typed in the box. Nothing is stored until OK is clicked.
  txtLocalIPAddress->setText(QString::fromStdString(GetLocalIPAddress("")));
}

void TfrmIPAddressSetup::Button1Click() {
  // Shared exit for a failed check: after the message it puts the focus on the control to correct
  // and cancels the close. It returns nothing, which lets the void handler write "return
  // refuse(...)" and stop there.
  auto refuse = [this](const char* message, QWidget* control) {
    ShowMessage(message);
    control->setFocus();
    SetModalResult(mrNone);
  };
  std::string address = txtIPAddress->text().toStdString();
  std::string port = txtPort->text().toStdString();
  bool with_difference = chkEnableTimeDiff->isChecked();
  if (address.empty()) return refuse("You need to put a value for the IPAddress", txtIPAddress);
  // Also guards the StrToInt near the end, which needs text that reads as an integer.
  if (!IsInteger(port)) return refuse("Your port number needs to be a valid number", txtPort);
  if (with_difference && cboDiffUnits->currentIndex() < 0) {
    return refuse("You must select the Time Difference Units", cboDiffUnits);
  }
  int hours = spDiffHours->value();
  // With the difference on, 0 and 24 are refused while 1 and 23 pass; with it off, the hours are
  // not looked at.
  if (with_difference && (hours == 0 || hours > 23)) {
    return refuse("You must select a valid Time Difference in Hours", spDiffHours);
  }

  // Every refusal lies above this point, so a refused click leaves the stored settings untouched.
  TRegIniFile reg;
  // An empty machine address does not return early: it only clears this flag, so the writes below
  // still happen.
  bool close = true;
  std::string local_address = txtLocalIPAddress->text().toStdString();
  if (local_address.empty()) {
    MessageBox(kInvalidLocalAddress, kDorvik, TMsgIcon::Information);
    close = false;
  } else {
    reg.WriteString("ConnectionSettings", "LocalIPAddress", local_address);
  }
  if (with_difference) {
    // Sign and size are stored as separate values: a server 2 hours ahead gives TimeDiffUnit "+"
    // and TimeDiffHours 2, so a reader has to combine them.
    reg.WriteString("RunningOptions", "TimeDiffUnit", cboDiffUnits->currentText().toStdString());
    reg.WriteInteger("RunningOptions", "TimeDiffHours", hours);
  }
  reg.WriteString("ConnectionSettings", "IPAddress", address);
  reg.WriteInteger("ConnectionSettings", "PortNo", StrToInt(port));
  // For example, a good server address and port with a blank machine address are both saved, yet
  // the window stays open for the missing entry.
  if (!close) SetModalResult(mrNone);
}

void TfrmIPAddressSetup::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  CentreOnDesktop(*this);
}

}  // namespace dorvik
