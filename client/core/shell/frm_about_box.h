// TfrmAboutBox: the product's name and version, the maker and a link to the maker's web site,
// which a click opens with the desktop's program. Close ends it with mrOk.
#pragma once

#include <QLabel>
#include <QListWidget>
#include <functional>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/form.h"

namespace dorvik {

// A label that reports clicks and the mouse entering and leaving it, as the maker's link label.
class TLinkLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TLinkLabel(QWidget* parent = nullptr);
  TLinkLabel(const char* text, QWidget* parent);

  std::function<void()> OnClick;
  std::function<void()> OnMouseEnter;
  std::function<void()> OnMouseLeave;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
};

class TfrmAboutBox : public TForm {
  Q_OBJECT

 public:
  // The maker shown in the list and its web site.
  static constexpr char kCompanyName[] = "Zembo Software Ltd";
  static constexpr char kWebAddress[] = "https://www.zembo-software.example/";

  explicit TfrmAboutBox(QWidget* owner = nullptr);

  QLabel* Image1 = nullptr;
  QListWidget* ListBox1 = nullptr;
  TLinkLabel* lblWebLink = nullptr;
  TButton* Button1 = nullptr;  // "Close"

  // Opens the address of the label with the desktop's program.
  void lblWeblinkClick();
  // The label is underlined while the mouse is over it; its other font styles stay.
  void lblWebLinkMouseEnter();
  void lblWebLinkMouseLeave();

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace dorvik
