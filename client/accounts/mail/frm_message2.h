// TFrmMessage2: "Outlook EMail Message", the viewer of a stored or received message (the
// account history opens a received e-mail in it by the id logged in EMailHistory): its body in
// plain text, rich text and HTML pages, its attachments, and the composer's Send, Save Message,
// Save As... and Delete. The HTML page runs no script and loads nothing from outside the
// message (TMailHtmlView).
#pragma once

#include <QListWidget>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QTextEdit>

#include "client/accounts/mail/cde_mail_view.h"

namespace dorvik {

// What an entry of the attachment list holds.
struct TAttachmentData {
  int Number = -1;   // the attachment's number in the message; -1 for a file added here
  std::string Path;  // its file name as the message gives it; an added file's full path
};

class TFrmMessage2 : public TMailMessageForm {
  Q_OBJECT

 public:
  explicit TFrmMessage2(QWidget* owner = nullptr);

  QTabWidget* pcMessageText = nullptr;
  QWidget* tsPlainText = nullptr;  // "Plain Text"
  QWidget* tsRTF = nullptr;        // "RTF"
  QWidget* tsHTML = nullptr;       // "HTML"
  QPlainTextEdit* MemoPlainText = nullptr;
  QSplitter* Splitter1 = nullptr;
  QListWidget* lvAttachments = nullptr;
  QTextEdit* MemoRTFText = nullptr;
  TMailHtmlView* MemoHTMLText = nullptr;

  void InitForMessage(const TMailItem& message);
  void AddAttachment(const std::string& path) override;
  // Double-click or "&Open Attachment": the attachment window for one selected entry.
  void OpenSelectedAttachment();
  // The entry data of a row of lvAttachments.
  TAttachmentData EntryData(int row) const;
  // Which pages show (tests and the page control alike).
  bool PageShown(QWidget* page) const;
  void FormatChanged() override;

 protected:
  std::string BodyText() const override;
  std::vector<std::string> AttachmentPaths() const override;

 private:
  void ShowPage(QWidget* page, bool shown);
};

}  // namespace dorvik
