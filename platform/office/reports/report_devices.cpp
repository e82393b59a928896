/*
 * Draws finished report pages onto a PDF or a printer. WritePdf and PrintPages both walk the pages
 * in order and have PaintPage draw each through one QPainter; they differ in the device, its dots
 * per millimetre and where the output ends up. A page's layout is set before the painter begins,
 * or just before newPage, because Qt applies it to the page that starts next.
 */
#include "platform/office/reports/report_devices.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>

#include "platform/office/reports/report_fonts_internal.h"
#include "platform/os/files.h"
#include "platform/os/os_error.h"

namespace dorvik {

namespace {

// ExactMatch keeps a size close to a standard one from being snapped to it. Portrait leaves width
// and height as given, so a page of 297 x 210 mm stays wide.
QPageLayout PageLayoutOf(const TDrawnPage& page) {
  QPageSize size(QSizeF(page.width, page.height), QPageSize::Millimeter, QString(),
                 QPageSize::ExactMatch);
  return QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

}  // namespace

void WritePdf(const std::vector<TDrawnPage>& pages, const std::string& path) {
  if (pages.empty()) throw EReportError("The report has no pages to write");
  QByteArray bytes;
  {
    // The PDF is built in memory, so a failure while painting leaves the file at `path` untouched.
    // The block ends the writer and buffer before the bytes are used.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(static_cast<int>(reports_internal::kLayoutDpi));
    writer.setCreator(QStringLiteral("Dorvik"));
    writer.setPageLayout(PageLayoutOf(pages.front()));
    QPainter painter;
    if (!painter.begin(&writer)) throw EReportError("Cannot write the PDF file '" + path + "'");
    const double dots_per_mm = reports_internal::kLayoutDpi / reports_internal::kMmPerInch;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (i > 0) {
        writer.setPageLayout(PageLayoutOf(pages[i]));
        writer.newPage();
      }
      PaintPage(painter, pages[i], dots_per_mm);
    }
    painter.end();
  }
  try {
    WriteFileReplacing(path, std::string_view(bytes.constData(), bytes.size()));
  } catch (const EOSError& error) {
    throw EReportError("Cannot write the PDF file '" + path + "': " + error.Message());
  }
}

void PrintPages(const std::vector<TDrawnPage>& pages, const TPrintDialog& choice,
                const std::string& document_name) {
  if (pages.empty()) throw EReportError("The report has no pages to print");
  QPrinter printer(QPrinter::HighResolution);
  if (choice.PrintToFile) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(choice.PrintFileName));
  } else if (!choice.PrinterName.empty()) {
    printer.setPrinterName(QString::fromStdString(choice.PrinterName));
  }
  if (!printer.isValid()) throw EReportError("The printer cannot be used");
  printer.setDocName(QString::fromStdString(document_name));
  // Positions count from the paper's edge, not from the printable area.
  printer.setFullPage(true);
  printer.setCopyCount(std::max(1, choice.Copies));
  printer.setCollateCopies(choice.Collate);

  int first = 1;
  int last = static_cast<int>(pages.size());
  if (choice.PrintRange == prPageNums) {
    // Page numbers start at 1. With 5 pages, 0 to 9 becomes 1 to 5, and 4 to 2 becomes page 4
    // alone.
    first = std::clamp(choice.FromPage, 1, last);
    last = std::clamp(choice.ToPage, first, last);
  }
  printer.setPageLayout(PageLayoutOf(pages[first - 1]));
  QPainter painter;
  if (!painter.begin(&printer)) throw EReportError("The printer cannot be used");
  const double dots_per_mm = printer.resolution() / reports_internal::kMmPerInch;
  for (int page = first; page <= last; ++page) {
    if (page > first) {
      printer.setPageLayout(PageLayoutOf(pages[page - 1]));
      printer.newPage();
    }
    PaintPage(painter, pages[page - 1], dots_per_mm);
  }
  painter.end();
}

}  // namespace dorvik
