/*
 * Shows or edits a message on up to three tab pages: plain text, RTF and a rendered HTML view. The
 * constructor hides every page, and InitForMessage fills and reveals those that suit the message's
 * format, then brings the best one to the front. The format buttons decide which editor BodyText
 * reads. Each attachment entry stores a number and a string in its item data; EntryData reads the
 * pair back for both opening and sending, so AddAttachment and InitForMessage must fill it the
 * same way.
 */
#include "client/accounts/mail/frm_message2.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QVBoxLayout>
#include <filesystem>

#include "client/accounts/mail/frm_attachment.h"
#include "platform/office/rtf/rtf.h"

namespace dorvik {

namespace {
QString Q(const std::string& text) { return QString::fromStdString(text); }
// These must follow the order of the addTab calls in the constructor. Hiding a tab does not shift
// the indexes of the others.
constexpr int kPlainPage = 0, kRtfPage = 1, kHtmlPage = 2;
}  // namespace

TFrmMessage2::TFrmMessage2(QWidget* owner) : TMailMessageForm(owner) {
  SetName("FrmMessage2");
  SetCaption("Outlook EMail Message");
  QWidget* area = ClientArea();
  BtnCC = NewControl<TButton>(area, "BtnCC", "CC..");
  pcMessageText = NewControl<QTabWidget>(area, "pcMessageText");
  tsPlainText = NewControl<QWidget>(pcMessageText, "tsPlainText");
  tsRTF = NewControl<QWidget>(pcMessageText, "tsRTF");
  tsHTML = NewControl<QWidget>(pcMessageText, "tsHTML");
  pcMessageText->addTab(tsPlainText, QStringLiteral("Plain Text"));
  pcMessageText->addTab(tsRTF, QStringLiteral("RTF"));
  pcMessageText->addTab(tsHTML, QStringLiteral("HTML"));
  // The splitter places its children in the order they are created, so the text sits above the
  // attachment list.
  Splitter1 = NewControl<QSplitter>(tsPlainText, "Splitter1", Qt::Vertical);
  MemoPlainText = NewControl<QPlainTextEdit>(Splitter1, "MemoPlainText");
  lvAttachments = NewControl<QListWidget>(Splitter1, "lvAttachments");
  // Several entries can be selected, but OpenSelectedAttachment acts only when exactly one is.
  lvAttachments->setSelectionMode(QAbstractItemView::ExtendedSelection);
  (new QVBoxLayout(tsPlainText))->addWidget(Splitter1);
  MemoRTFText = NewControl<QTextEdit>(tsRTF, "MemoRTFText");
  (new QVBoxLayout(tsRTF))->addWidget(MemoRTFText);
  MemoHTMLText = NewControl<TMailHtmlView>(tsHTML, "MemoHTMLText");
  (new QVBoxLayout(tsHTML))->addWidget(MemoHTMLText);

  auto* fields = new QGridLayout;
  fields->addWidget(BtnTo, 0, 0);
  fields->addWidget(EdtTo, 0, 1);
  fields->addWidget(BtnCC, 1, 0);
  fields->addWidget(EdtCC, 1, 1);
  fields->addWidget(NewControl<QLabel>(area, "lblSubject", QStringLiteral("Subject")), 2, 0);
  fields->addWidget(EdtSubject, 2, 1);
  auto* layout = new QVBoxLayout(area);
  layout->addLayout(fields);
  layout->addLayout(FormatRow());
  layout->addWidget(pcMessageText, 1);
  resize(640, 560);

  SetupMenusAndButtons();
  auto* open = new QAction(QStringLiteral("&Open Attachment"), lvAttachments);
  open->setObjectName(QStringLiteral("OpenAttachment1"));
  connect(open, &QAction::triggered, this, [this] { OpenSelectedAttachment(); });
  lvAttachments->addAction(open);
  // With this policy Qt builds the context menu from the widget's own actions, so adding the
  // action above is all it needs.
  lvAttachments->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(lvAttachments, &QListWidget::itemDoubleClicked, this,
          [this] { OpenSelectedAttachment(); });

  // Creation: plain text, every page hidden with the plain page in front, no attachment list.
  MemoPlainText->setFont(QFont(QStringLiteral("Courier New"), 10));
  for (QWidget* page : {tsPlainText, tsRTF, tsHTML}) ShowPage(page, false);
  pcMessageText->setCurrentIndex(kPlainPage);
  lvAttachments->clear();
  lvAttachments->setVisible(false);
}

// Looks the tab up by its page widget, so callers do not depend on the index constants.
void TFrmMessage2::ShowPage(QWidget* page, bool shown) {
  pcMessageText->setTabVisible(pcMessageText->indexOf(page), shown);
}

bool TFrmMessage2::PageShown(QWidget* page) const {
  // Asks for the tab's own flag; the page's isVisible would also be false for a page that is
  // merely behind another tab.
  return pcMessageText->isTabVisible(pcMessageText->indexOf(page));
}

// HTML shares the plain page, where its source is edited; the HTML page only displays.
void TFrmMessage2::FormatChanged() {
  if (RdBtnRTF->isChecked()) {
    pcMessageText->setCurrentIndex(kRtfPage);
    MemoRTFText->setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
  } else {
    pcMessageText->setCurrentIndex(kPlainPage);
    MemoPlainText->setFont(QFont(QStringLiteral("Courier New"), 10));
  }
}

void TFrmMessage2::InitForMessage(const TMailItem& message) {
  // Kept as a copy, because OpenSelectedAttachment needs the attachments after the caller's
  // message may be gone.
  message_ = message;
  const office::TMailContent& content = message.Content;
  switch (content.Format) {
    case office::TMailFormat::kPlainText:
      RdBtnPlainText->setChecked(true);
      MemoPlainText->setPlainText(Q(content.PlainText));
      ShowPage(tsPlainText, true);
      pcMessageText->setCurrentIndex(kPlainPage);
      break;
    case office::TMailFormat::kRichText:
      RdBtnRTF->setChecked(true);
      ReadRichText(content.RichText, *MemoRTFText->document());
      // Taken from the RTF editor, so it has to follow ReadRichText; it gives the plain page the
      // same text without formatting.
      MemoPlainText->setPlainText(MemoRTFText->toPlainText());
      ShowPage(tsPlainText, true);
      ShowPage(tsRTF, true);
      pcMessageText->setCurrentIndex(kRtfPage);
      break;
    case office::TMailFormat::kHtml:
      RdBtnHTML->setChecked(true);
      // The plain page receives the HTML source, which is also what BodyText returns while the
      // HTML button is checked.
      MemoPlainText->setPlainText(Q(content.Html));
      MemoHTMLText->ShowHtml(content.Html, content.Attachments);
      ShowPage(tsPlainText, true);
      ShowPage(tsHTML, true);
      // The page is chosen after the button is set, so a page change made by FormatChanged cannot
      // have the last word.
      pcMessageText->setCurrentIndex(kHtmlPage);
      // A rich-text form made from the HTML, when the message carries one.
      if (!content.RichText.empty() && office::IsRtfFromHtml(content.RichText)) {
        // Only adds a third page: the plain page keeps the HTML source and the HTML page stays in
        // front.
        ReadRichText(content.RichText, *MemoRTFText->document());
        ShowPage(tsRTF, true);
      }
      break;
  }
  ShowMessageFields(message);
  SetCaption("Outlook EMail Message");
  lvAttachments->clear();
  for (std::size_t i = 0; i < content.Attachments.size(); ++i) {
    const office::TMailAttachment& attachment = content.Attachments[i];
    const std::string caption = attachment.FileName.empty() ? "Unknown" : attachment.FileName;
    auto* item = new QListWidgetItem(Q(caption), lvAttachments);
    item->setData(Qt::UserRole, static_cast<int>(i));
    // Holds the real file name, which may be empty, while the caption then reads "Unknown".
    item->setData(Qt::UserRole + 1, Q(attachment.FileName));
    item->setToolTip(Q(attachment.FileName));
  }
  // A message without attachments leaves the whole splitter to the text.
  lvAttachments->setVisible(!content.Attachments.empty());
}

// Shows only the last part of the path: "/docs/offer.pdf" is listed as "offer.pdf", with the full
// path in the tool tip and the item data.
void TFrmMessage2::AddAttachment(const std::string& path) {
  auto* item =
      new QListWidgetItem(Q(std::filesystem::path(path).filename().string()), lvAttachments);
  // -1 marks a file on disk, as opposed to an index into the message's attachments.
  item->setData(Qt::UserRole, -1);
  item->setData(Qt::UserRole + 1, Q(path));
  item->setToolTip(Q(path));
  lvAttachments->setVisible(true);
}

// What Path means depends on Number: below zero it is a path on disk, otherwise the attachment's
// name within the message. A row out of range returns the default data.
TAttachmentData TFrmMessage2::EntryData(int row) const {
  TAttachmentData data;
  if (row < 0 || row >= lvAttachments->count()) return data;
  data.Number = lvAttachments->item(row)->data(Qt::UserRole).toInt();
  data.Path = lvAttachments->item(row)->data(Qt::UserRole + 1).toString().toStdString();
  return data;
}

void TFrmMessage2::OpenSelectedAttachment() {
  const QList<QListWidgetItem*> selected = lvAttachments->selectedItems();
  if (selected.size() != 1 || !message_) return;
  const TAttachmentData data = EntryData(lvAttachments->row(selected.front()));
  // With two attachments, the numbers 0 and 1 open; a file added from disk has -1 and is passed
  // over.
  if (data.Number < 0 || data.Number >= static_cast<int>(message_->Content.Attachments.size())) {
    return;
  }
  TFrmAttachment window(this);
  window.InitForAttachment(message_->Content.Attachments[static_cast<std::size_t>(data.Number)]);
  window.ShowModal();
}

// Every format but RTF is read from the plain page, so changes made there are what goes out for
// HTML as well.
std::string TFrmMessage2::BodyText() const {
  if (RdBtnRTF->isChecked()) return WriteRtf(*MemoRTFText->document());
  return MemoPlainText->toPlainText().toStdString();
}

std::vector<std::string> TFrmMessage2::AttachmentPaths() const {
  std::vector<std::string> paths;
  for (int row = 0; row < lvAttachments->count(); ++row) {
    const TAttachmentData data = EntryData(row);
    // Attachments of the shown message are skipped because they have no path on disk to send from.
    if (data.Number < 0) paths.push_back(data.Path);
  }
  return paths;
}

}  // namespace dorvik
