// TReport: a band report. A window builds one in code (its built-in layout), names pipelines over
// its datasets, binds handlers to the names of its bands, may load a template over the layout, and
// prints: to the preview window, to a printer or to a PDF file.
//
//   TReport report("RepCurAccount");
//   report.Page().SetPaper(TPaperKind::kA4);
//   report.AddPipeline("Accounts", &dm.dsAccounts).CurrentRecordOnly = true;
//   report.Body().Pipeline = "Accounts";
//   auto& detail = report.AddBand(TBandKind::kDetail, "ppDetailBand1", 120);
//   detail.Add<TReportLabel>("ppLabel1", {10, 5, 40, 5}).Caption = "Account Name";
//   auto& name = detail.Add<TReportDataText>("ppDBText1", {55, 5, 80, 5});
//   name.Pipeline = "Accounts"; name.Field = "AccountName";
//   report.SetBeforePrint("ppDetailBand1", [](TReportBand& band) { ... });
//   report.TemplateFileName = folder + "Accounts.rtm";
//   report.LoadTemplate();            // a failure goes to the template error sink
//   report.DeviceType = TReportDevice::kScreen;
//   report.Print();                   // the preview, modal through the UiDriver
//
// Handlers are kept by name, apart from the layout: loading a template replaces the layout and
// leaves every handler bound to the band of that name in the new one. Pointers to bands and
// items are valid until the layout changes (a template load, ClearLayout, the designer); find
// them by name (Find) when in doubt.
//
// A run needs a QGuiApplication (text is measured with the desktop's fonts) and runs on its
// thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/dataset.h"
#include "platform/office/reports/drawn_page.h"
#include "platform/office/reports/report_components.h"
#include "platform/office/reports/report_pipeline.h"
#include "platform/office/reports/report_types.h"
#include "platform/rtl/format_settings.h"

namespace dorvik {

class TReportPreview;

// Where the errors of template loads go (a missing or damaged template, a template naming a
// pipeline or field that is not there). The program registers its sink once; with none
// registered the message is shown (ShowMessage). Returns the sink registered before; an empty
// sink puts the default back.
using TTemplateErrorSink = std::function<void(const std::string& message)>;
TTemplateErrorSink SetTemplateErrorSink(TTemplateErrorSink sink);
// Hands `message` to the registered sink.
void ReportTemplateError(const std::string& message);

// Opens the rows of a data view's SELECT on the program's database and returns the open dataset
// (owned by the caller). Raises on failure. The layer checks the text is one SELECT before it
// calls the runner (see data_view.h).
using TDataViewRunner = std::function<std::unique_ptr<TDataSet>(const std::string& sql)>;

class TReport {
 public:
  explicit TReport(std::string name = {});
  ~TReport();
  TReport(const TReport&) = delete;
  TReport& operator=(const TReport&) = delete;

  const std::string& Name() const { return name_; }

  // ---- Layout -------------------------------------------------------------------------------
  TReportLayout& Layout() { return layout_; }
  const TReportLayout& Layout() const { return layout_; }
  TPageSetup& Page() { return layout_.Page; }
  TReportBody& Body() { return layout_.Body; }
  // Puts a band of `kind` into the report's body (replacing one of that kind) and returns it.
  // Requires: kind is not a group band (groups bring their own).
  TReportBand& AddBand(TBandKind kind, std::string name, double height);
  // Adds a group inside those already there; its header and footer are empty, 0 mm high.
  TReportGroup& AddGroup(std::string name);
  // The band, group or item of that name (the case of letters ignored), also inside
  // sub-reports; null when there is none.
  TReportComponent* FindComponent(std::string_view name) const;
  template <class T>
  T* Find(std::string_view name) const {
    return dynamic_cast<T*>(FindComponent(name));
  }
  // Every band, group and item's name in the layout, in order.
  std::vector<std::string> ComponentNames() const;
  // Replaces the layout (page, bands, groups, data views).
  void SetLayout(TReportLayout layout);
  void ClearLayout() { SetLayout(TReportLayout()); }

  // ---- Pipelines ----------------------------------------------------------------------------
  // Adds a pipeline the report owns (a name already there is replaced).
  TReportPipeline& AddPipeline(std::string name, TDataSource* source);
  TReportPipeline& AddPipeline(std::string name, TDataSet* dataset);
  // By name, the case of letters ignored; null when there is none. During a run the
  // template's data views are found here too.
  TReportPipeline* FindPipeline(std::string_view name) const;
  // Removes every pipeline (a window that offers another set for each kind of record).
  void ClearPipelines() { pipelines_.clear(); }
  std::vector<TReportPipeline*> Pipelines() const;
  void SetDataViewRunner(TDataViewRunner runner) { data_view_runner_ = std::move(runner); }
  const TDataViewRunner& DataViewRunner() const { return data_view_runner_; }

  // ---- Formats ------------------------------------------------------------------------------
  // The date and time formats dates and times print in; until set, DefaultFormatSettings() as
  // it is when the report runs.
  void SetFormatSettings(const FormatSettings& formats) { formats_ = formats; }
  const FormatSettings& Formats() const;

  // ---- Handlers -----------------------------------------------------------------------------
  // Runs before the band of that name prints, each time (per record for a detail band, per page
  // for the page bands); the handler may hide the band (Visible = false) or change its items.
  // An empty handler removes the binding.
  using TBandEvent = std::function<void(TReportBand& band)>;
  void SetBeforePrint(const std::string& band_name, TBandEvent handler);
  // Runs before the region of that name prints, each time its band prints; the handler may hide
  // the region (Visible = false: the items below it move up) or change its items. An empty
  // handler removes the binding.
  using TRegionEvent = std::function<void(TReportRegion& region)>;
  void SetRegionBeforePrint(const std::string& region_name, TRegionEvent handler);
  // After the pages went to a device: kPrinter after printing (also from the preview), kPdf
  // after the file was written, kScreen when the preview closed.
  std::function<void(TReportDevice device)> OnAfterPrint;
  // When the user cancelled the print dialog.
  std::function<void()> OnCancel;
  // When the preview window was made, before the pages are drawn and it shows (to maximise it,
  // set its zoom, or change the layout the pages are drawn from).
  std::function<void(TReportPreview& preview)> OnPreviewFormCreate;

  // ---- Templates ----------------------------------------------------------------------------
  // The file LoadTemplate reads and the designer saves to.
  std::string TemplateFileName;
  // Replaces the layout with the template's. On failure (file missing or unreadable, not a
  // template, damaged, a newer format, a pipeline or a field of a known pipeline that is not
  // there) the error goes to the template error sink, the layout stays as it was, and the
  // result is false.
  bool LoadTemplate() { return LoadTemplateFromFile(TemplateFileName); }
  bool LoadTemplateFromFile(const std::string& path);
  // From the bytes of a template (a BLOB field's value); `source` names it in error messages.
  bool LoadTemplateFromBytes(std::string_view bytes, const std::string& source = "template");
  // The layout as a template. Saving raises EReportError when the file cannot be written; the
  // file (mode 0600) is replaced whole or not at all.
  std::string SaveTemplateToBytes() const;
  void SaveTemplateToFile(const std::string& path) const;

  // ---- Running ------------------------------------------------------------------------------
  TReportDevice DeviceType = TReportDevice::kScreen;
  // The file the kPdf device writes.
  std::string PdfFileName;
  // kPrinter asks through the print dialog first (else prints on the default printer).
  bool ShowPrintDialog = true;

  // Runs the report and returns its pages (kept until the next run). Raises EReportError when
  // a pipeline the layout names is missing or a data view cannot run; a dataset's own errors
  // propagate.
  const std::vector<TDrawnPage>& PreparePages();
  const std::vector<TDrawnPage>& Pages() const { return pages_; }
  // Runs the report and sends it to DeviceType (see OnAfterPrint and OnCancel). Raises as
  // PreparePages, and EReportError when the PDF cannot be written.
  void Print();
  // Prints `pages` on a printer: through the print dialog when ShowPrintDialog (a cancel runs
  // OnCancel and returns false), then OnAfterPrint(kPrinter). The preview's Print button.
  bool PrintPagesOnPrinter(const std::vector<TDrawnPage>& pages);

 private:
  friend class TReportRun;
  friend class ReportRunner;
  // Template references (pipelines, fields) that cannot be found, as messages.
  std::vector<std::string> CheckReferences(const TReportLayout& layout) const;
  const TBandEvent* BeforePrintHandler(const std::string& band_name) const;
  const TRegionEvent* RegionHandler(const std::string& region_name) const;
  // Adds `pipeline`, or puts it in the place of the one of its name.
  TReportPipeline& Keep(std::unique_ptr<TReportPipeline> pipeline);

  std::string name_;
  TReportLayout layout_;
  std::vector<std::unique_ptr<TReportPipeline>> pipelines_;
  // A run's data views, found by FindPipeline while it lasts.
  std::vector<std::unique_ptr<TReportPipeline>> run_pipelines_;
  TDataViewRunner data_view_runner_;
  std::optional<FormatSettings> formats_;
  std::map<std::string, TBandEvent> before_print_;
  std::map<std::string, TRegionEvent> region_before_print_;
  std::vector<TDrawnPage> pages_;
};

}  // namespace dorvik
