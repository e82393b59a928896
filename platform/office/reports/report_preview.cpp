/*
 * Shows drawn report pages one at a time, with buttons for moving, zooming, printing and saving as
 * PDF. Buttons, the page box and keys change the current page through GotoPage, and the zoom box
 * changes the zoom mode or percentage; each of these paths ends in ShowPage, which brings the
 * controls and the page widget in line with that state. The page widget holds no state of its own:
 * it reads page and scale from the form whenever it sizes or paints itself. The controls must
 * exist before the first ShowPage, which uses them unchecked.
 */
#include "platform/office/reports/report_preview.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/office/reports/report.h"
#include "platform/office/reports/report_devices.h"
#include "platform/ui/button.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

// DotsPerMm takes the same gap off the viewport that Resize adds around the page, so a fitted page
// and its gap match the room there is.
constexpr int kPaperGap = 12;  // pixels around the paper
// The first two texts are also compared in the zoom box's handler and written by SetZoomMode, so
// their wording has to change in all three places. The others are parsed as numbers.
const char* const kZoomChoices[] = {"Whole Page", "Page Width", "50%",  "75%",
                                    "100%",       "150%",       "200%", "400%"};

}  // namespace

// Paints the page shown on white paper at the preview's zoom.
class TReportPreview::PageView : public QWidget {
 public:
  explicit PageView(TReportPreview& preview) : QWidget(nullptr), preview_(preview) {
    setObjectName(QStringLiteral("pnlPage"));
    setAutoFillBackground(false);
  }

  // A page 210 mm wide at 96 dpi and 100% takes 210 * 96 / 25.4 = 793.7 pixels, rounded up to 794,
  // which makes the widget 818 wide with its two gaps.
  void Resize() {
    const TDrawnPage* page = Page();
    if (page == nullptr) {
      resize(2 * kPaperGap, 2 * kPaperGap);
      return;
    }
    const double dots = preview_.DotsPerMm();
    resize(static_cast<int>(std::ceil(page->width * dots)) + 2 * kPaperGap,
           static_cast<int>(std::ceil(page->height * dots)) + 2 * kPaperGap);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    const TDrawnPage* page = Page();
    if (page == nullptr) return;
    const double dots = preview_.DotsPerMm();
    QRectF paper(kPaperGap, kPaperGap, page->width * dots, page->height * dots);
    painter.fillRect(paper, Qt::white);
    painter.translate(kPaperGap, kPaperGap);
    PaintPage(painter, *page, dots);
  }

 private:
  // Null when there are no pages. Otherwise the index relies on current_ lying within
  // 1..PageCount(), which GotoPage and SetPages keep.
  const TDrawnPage* Page() const {
    if (preview_.pages_.empty()) return nullptr;
    return &preview_.pages_[static_cast<std::size_t>(preview_.current_ - 1)];
  }

  TReportPreview& preview_;
};

TReportPreview::TReportPreview(TReport& report, std::vector<TDrawnPage> pages, QWidget* owner)
    : TForm(owner), report_(report), pages_(std::move(pages)) {
  SetName("ppPrintPreview");
  SetCaption("Print Preview");
  SetUpControls();
  resize(900, 700);
  ShowPage();
}

TReportPreview::~TReportPreview() = default;

void TReportPreview::SetPages(std::vector<TDrawnPage> pages) {
  pages_ = std::move(pages);
  // The old number could lie past the end of a shorter list, and it is used as an index without a
  // check.
  current_ = 1;
  ShowPage();
}

void TReportPreview::SetUpControls() {
  auto* layout = new QVBoxLayout(ClientArea());
  layout->setContentsMargins(4, 4, 4, 4);
  auto* bar = new QHBoxLayout();
  layout->addLayout(bar);

  auto button = [this, bar](const char* name, const char* caption, const char* icon) {
    auto* result = NewControl<TButton>(ClientArea(), name, caption);
    if (icon != nullptr) result->SetIconName(icon);
    bar->addWidget(result);
    return result;
  };
  cmd_print_ = button("cmdPrint", "Print", "document-print");
  cmd_save_as_pdf_ = button("cmdSaveAsPdf", "Save as PDF", "document-save-as");
  bar->addSpacing(12);
  cmd_first_ = button("cmdFirst", "First", "go-first");
  cmd_prior_ = button("cmdPrior", "Prior", "go-previous");
  spn_page_ = NewControl<QSpinBox>(ClientArea(), "spnPage");
  bar->addWidget(spn_page_);
  lbl_page_count_ = NewControl<QLabel>(ClientArea(), "lblPageCount");
  bar->addWidget(lbl_page_count_);
  cmd_next_ = button("cmdNext", "Next", "go-next");
  cmd_last_ = button("cmdLast", "Last", "go-last");
  bar->addSpacing(12);
  cbo_zoom_ = NewControl<QComboBox>(ClientArea(), "cboZoom");
  for (const char* choice : kZoomChoices) cbo_zoom_->addItem(QString::fromLatin1(choice));
  cbo_zoom_->setEditable(true);
  bar->addWidget(cbo_zoom_);
  bar->addStretch(1);
  cmd_close_ = button("cmdClose", "Close", "window-close");
  cmd_close_->SetCancel(true);

  scroll_ = NewControl<QScrollArea>(ClientArea(), "scrPages");
  page_view_ = new PageView(*this);
  // The scroll area takes ownership of the page widget, which was made without a parent.
  scroll_->setWidget(page_view_);
  scroll_->setAlignment(Qt::AlignHCenter);
  layout->addWidget(scroll_, 1);

  cbo_zoom_->setCurrentText(QStringLiteral("100%"));

  cmd_first_->OnClick = [this] { GotoPage(1); };
  cmd_prior_->OnClick = [this] { GotoPage(current_ - 1); };
  cmd_next_->OnClick = [this] { GotoPage(current_ + 1); };
  cmd_last_->OnClick = [this] { GotoPage(PageCount()); };
  cmd_print_->OnClick = [this] { cmdPrintClick(); };
  cmd_save_as_pdf_->OnClick = [this] { cmdSaveAsPdfClick(); };
  cmd_close_->OnClick = [this] { Close(); };
  // ShowPage blocks this signal while it writes the box, and the comparison drops a number that is
  // already shown.
  connect(spn_page_, &QSpinBox::valueChanged, this, [this](int value) {
    if (value != current_) GotoPage(value);
  });
  // textActivated comes from the user's choice and not from setCurrentText, so the zoom setters
  // can write the box without being called again.
  connect(cbo_zoom_, &QComboBox::textActivated, this, [this](const QString& text) {
    if (text == QLatin1String("Whole Page")) {
      SetZoomMode(TZoomMode::kWholePage);
    } else if (text == QLatin1String("Page Width")) {
      SetZoomMode(TZoomMode::kPageWidth);
    } else {
      // "150%" and "150" both give 150. Text that is not a whole number, such as "12.5", leaves
      // the zoom as it was.
      QString digits = text;
      digits.remove(QLatin1Char('%'));
      bool ok = false;
      int percent = digits.trimmed().toInt(&ok);
      if (ok) SetZoomPercent(percent);
    }
  });
}

void TReportPreview::GotoPage(int number) {
  // With no pages the upper bound is 1 and not 0: std::clamp needs a low bound that is not above
  // the high one.
  current_ = std::clamp(number, 1, std::max(1, PageCount()));
  ShowPage();
}

void TReportPreview::SetZoomPercent(int percent) {
  zoom_mode_ = TZoomMode::kPercent;
  zoom_percent_ = std::clamp(percent, 10, 800);
  // Writes back the clamped value, so typing 5 shows "10%".
  cbo_zoom_->setCurrentText(QStringLiteral("%1%").arg(zoom_percent_));
  ShowPage();
}

void TReportPreview::SetZoomMode(TZoomMode mode) {
  // Returns to the last percentage set, which the fitted modes leave untouched in zoom_percent_.
  if (mode == TZoomMode::kPercent) {
    SetZoomPercent(zoom_percent_);
    return;
  }
  zoom_mode_ = mode;
  cbo_zoom_->setCurrentText(mode == TZoomMode::kWholePage ? QStringLiteral("Whole Page")
                                                          : QStringLiteral("Page Width"));
  ShowPage();
}

// The scale for both sizing and painting, in pixels per millimetre of paper. A viewport 824 wide
// leaves 800 beside the gaps, so a page 210 mm wide gets 3.81 in the page width mode, about 101%
// on a 96 dpi screen.
double TReportPreview::DotsPerMm() const {
  const double screen_dots = logicalDpiX() / 25.4;
  if (zoom_mode_ == TZoomMode::kPercent || pages_.empty()) {
    return screen_dots * zoom_percent_ / 100.0;
  }
  const TDrawnPage& page = pages_[static_cast<std::size_t>(current_ - 1)];
  const QSize room = scroll_->viewport()->size() - QSize(2 * kPaperGap, 2 * kPaperGap);
  // At least one pixel counts as room, so a tiny window cannot give a zero or negative scale.
  double by_width = std::max(1, room.width()) / page.width;
  if (zoom_mode_ == TZoomMode::kPageWidth) return by_width;
  double by_height = std::max(1, room.height()) / page.height;
  return std::min(by_width, by_height);
}

int TReportPreview::ZoomPercent() const {
  return static_cast<int>(std::lround(DotsPerMm() / (logicalDpiX() / 25.4) * 100));
}

void TReportPreview::ShowPage() {
  const bool has_pages = !pages_.empty();
  cmd_first_->setEnabled(has_pages && current_ > 1);
  cmd_prior_->setEnabled(has_pages && current_ > 1);
  cmd_next_->setEnabled(has_pages && current_ < PageCount());
  cmd_last_->setEnabled(has_pages && current_ < PageCount());
  cmd_print_->setEnabled(has_pages);
  cmd_save_as_pdf_->setEnabled(has_pages);
  {
    // The preview is often made before the report's pages are drawn: the count follows them.
    QSignalBlocker block(spn_page_);
    spn_page_->setRange(1, std::max(1, PageCount()));
    spn_page_->setValue(current_);
  }
  lbl_page_count_->setText(QStringLiteral("of %1").arg(PageCount()));
  page_view_->Resize();
  page_view_->update();
}

QImage TReportPreview::RenderCurrentPage() const {
  QImage image(page_view_->size(), QImage::Format_ARGB32);
  image.setDevicePixelRatio(1);
  // The widget paints its whole rectangle, so the image needs no clearing first. The gap around
  // the paper is part of the result.
  page_view_->render(&image);
  return image;
}

void TReportPreview::cmdPrintClick() {
  // The method is public, so it can be called while its button is disabled.
  if (pages_.empty()) return;
  try {
    report_.PrintPagesOnPrinter(pages_);
  } catch (const EReportError& error) {
    MessageBox(error.Message(), Caption(), TMsgIcon::Error);
  }
}

void TReportPreview::cmdSaveAsPdfClick() {
  if (pages_.empty()) return;
  TSaveDialog dialog;
  dialog.Name = "SaveAsPdfDialog";
  dialog.Title = "Save as PDF";
  dialog.Filter = "PDF files (*.pdf)|*.pdf";
  dialog.DefaultExt = "pdf";
  dialog.FileName = (report_.Name().empty() ? std::string("Report") : report_.Name()) + ".pdf";
  dialog.Options = ofOverwritePrompt | ofPathMustExist | ofHideReadOnly;
  if (!dialog.Execute()) return;
  try {
    // The handler runs once the file is written and is skipped when WritePdf throws. An
    // EReportError from the handler itself is shown in the same message box.
    WritePdf(pages_, dialog.FileName);
    if (report_.OnAfterPrint) report_.OnAfterPrint(TReportDevice::kPdf);
  } catch (const EReportError& error) {
    MessageBox(error.Message(), Caption(), TMsgIcon::Error);
  }
}

void TReportPreview::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_PageDown:
      GotoPage(current_ + 1);
      return;
    case Qt::Key_PageUp:
      GotoPage(current_ - 1);
      return;
    case Qt::Key_Home:
      // Home and End without Ctrl go on to the form's own key handling.
      if (event->modifiers() & Qt::ControlModifier) {
        GotoPage(1);
        return;
      }
      break;
    case Qt::Key_End:
      if (event->modifiers() & Qt::ControlModifier) {
        GotoPage(PageCount());
        return;
      }
      break;
    default:
      break;
  }
  TForm::keyPressEvent(event);
}

void TReportPreview::resizeEvent(QResizeEvent* event) {
  TForm::resizeEvent(event);
  // A fitted scale depends on the viewport's size, a percentage does not.
  if (zoom_mode_ != TZoomMode::kPercent) ShowPage();
}

}  // namespace dorvik
