// TReportPreview: the screen device. Shows a report's drawn pages one at a time at a zoom, and
// prints them or saves them as a PDF file. TReport::Print() makes it for the kScreen device, hands
// it to OnPreviewFormCreate and shows it modally through the UiDriver, so a test answers it like
// any modal form.
//
// Controls (object names): cmdFirst, cmdPrior, cmdNext, cmdLast, spnPage (the page shown, 1..),
// lblPageCount, cboZoom, cmdPrint, cmdSaveAsPdf, cmdClose, and the page itself, pnlPage.
#pragma once

#include <QImage>
#include <string>
#include <vector>

#include "platform/office/reports/drawn_page.h"
#include "platform/ui/form.h"

class QComboBox;
class QLabel;
class QScrollArea;
class QSpinBox;

namespace dorvik {

class TReport;
class TButton;

class TReportPreview : public TForm {
  Q_OBJECT

 public:
  // Shows `pages` of `report` (copied; the report's handlers run for Print and Save as PDF).
  TReportPreview(TReport& report, std::vector<TDrawnPage> pages, QWidget* owner = nullptr);
  ~TReportPreview() override;

  enum class TZoomMode { kPercent, kWholePage, kPageWidth };

  const std::vector<TDrawnPage>& Pages() const { return pages_; }
  // Shows `pages` in place of those it had, from the first.
  void SetPages(std::vector<TDrawnPage> pages);
  int PageCount() const { return static_cast<int>(pages_.size()); }
  // 1-based.
  int CurrentPage() const { return current_; }
  // Shows page `number`, kept within 1..PageCount().
  void GotoPage(int number);

  // The zoom: a percentage of the paper's real size (10..800), or fitted to the window.
  void SetZoomPercent(int percent);
  void SetZoomMode(TZoomMode mode);
  TZoomMode ZoomMode() const { return zoom_mode_; }
  // The percentage in use now (for the fitted modes, as fitted).
  int ZoomPercent() const;

  // The page shown, painted at the zoom in use.
  QImage RenderCurrentPage() const;

  // The buttons' rules: print through the print dialog; save through the save dialog as PDF.
  // Errors are shown in a message.
  void cmdPrintClick();
  void cmdSaveAsPdfClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class PageView;
  void SetUpControls();
  void ShowPage();
  double DotsPerMm() const;

  TReport& report_;
  std::vector<TDrawnPage> pages_;
  int current_ = 1;
  TZoomMode zoom_mode_ = TZoomMode::kPercent;
  int zoom_percent_ = 100;

  TButton* cmd_first_ = nullptr;
  TButton* cmd_prior_ = nullptr;
  TButton* cmd_next_ = nullptr;
  TButton* cmd_last_ = nullptr;
  QSpinBox* spn_page_ = nullptr;
  QLabel* lbl_page_count_ = nullptr;
  QComboBox* cbo_zoom_ = nullptr;
  TButton* cmd_print_ = nullptr;
  TButton* cmd_save_as_pdf_ = nullptr;
  TButton* cmd_close_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  PageView* page_view_ = nullptr;
};

}  // namespace dorvik
