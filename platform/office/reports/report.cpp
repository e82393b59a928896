/*
 * Keeps a report's layout, pipelines and handlers together and drives them from template to
 * output. A template is read into a separate layout, checked against the pipelines and put in
 * place only when no problem was found, so pipelines have to be added before a template that names
 * them is loaded. Print makes the pages through PreparePages, which opens the layout's data views
 * for the length of one run, and passes them to the preview, the printer or the PDF writer. Load
 * failures go to one sink shared by all reports, while failures of saving and running are thrown.
 */
#include "platform/office/reports/report.h"

#include <QFile>

#include "platform/office/reports/data_view.h"
#include "platform/office/reports/report_devices.h"
#include "platform/office/reports/report_expression.h"
#include "platform/office/reports/report_preview.h"
#include "platform/office/reports/report_run_internal.h"
#include "platform/office/reports/report_template.h"
#include "platform/os/files.h"
#include "platform/os/os_error.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

// A local static is made on first use, so a sink can be registered even while other globals are
// still being initialised.
TTemplateErrorSink& Sink() {
  static TTemplateErrorSink sink;
  return sink;
}

}  // namespace

TTemplateErrorSink SetTemplateErrorSink(TTemplateErrorSink sink) {
  // The old sink is moved out before the new one is stored, so a caller can keep the result and
  // put it back later.
  TTemplateErrorSink previous = std::move(Sink());
  Sink() = std::move(sink);
  return previous;
}

void ReportTemplateError(const std::string& message) {
  // Calling an empty std::function throws, so an unset sink has to be told apart here.
  if (Sink()) {
    Sink()(message);
  } else {
    ShowMessage(message);
  }
}

TReport::TReport(std::string name) : name_(std::move(name)) {}

TReport::~TReport() = default;

// ---- Layout ---------------------------------------------------------------------------------

TReportBand& TReport::AddBand(TBandKind kind, std::string name, double height) {
  auto band = std::make_unique<TReportBand>(kind);
  band->Name = std::move(name);
  band->Height = height;
  auto& slot = layout_.Body.Slot(kind);
  // Destroys the band that held this slot, so references to it or to its items end here.
  slot = std::move(band);
  return *slot;
}

TReportGroup& TReport::AddGroup(std::string name) {
  auto group = std::make_unique<TReportGroup>();
  group->Name = std::move(name);
  // The last group added is the innermost. Only the pointer is kept in the list, so the returned
  // reference survives the adding of further groups.
  layout_.Body.Groups.push_back(std::move(group));
  return *layout_.Body.Groups.back();
}

TReportComponent* TReport::FindComponent(std::string_view name) const {
  // Without this an empty name would match the first unnamed component.
  if (name.empty()) return nullptr;
  // Names are not forced to be unique; the first match in the order of ComponentsOf wins.
  for (TReportComponent* component : ComponentsOf(layout_.Body)) {
    if (SameText(component->Name, name)) return component;
  }
  return nullptr;
}

std::vector<std::string> TReport::ComponentNames() const {
  std::vector<std::string> names;
  for (TReportComponent* component : ComponentsOf(layout_.Body)) names.push_back(component->Name);
  return names;
}

void TReport::SetLayout(TReportLayout layout) { layout_ = std::move(layout); }

// ---- Pipelines ------------------------------------------------------------------------------

TReportPipeline& TReport::AddPipeline(std::string name, TDataSource* source) {
  return Keep(std::make_unique<TReportPipeline>(std::move(name), source));
}

TReportPipeline& TReport::AddPipeline(std::string name, TDataSet* dataset) {
  return Keep(std::make_unique<TReportPipeline>(std::move(name), dataset));
}

TReportPipeline& TReport::Keep(std::unique_ptr<TReportPipeline> pipeline) {
  for (auto& existing : pipelines_) {
    if (SameText(existing->Name(), pipeline->Name())) {
      // The new pipeline takes over the old one's position, and the old one is destroyed, so a
      // reference from an earlier AddPipeline of this name is no longer valid.
      existing = std::move(pipeline);
      return *existing;
    }
  }
  pipelines_.push_back(std::move(pipeline));
  return *pipelines_.back();
}

TReportPipeline* TReport::FindPipeline(std::string_view name) const {
  for (const auto& pipeline : pipelines_) {
    if (SameText(pipeline->Name(), name)) return pipeline.get();
  }
  // Searched second, so a pipeline added to the report hides a data view of the same name during a
  // run.
  for (const auto& pipeline : run_pipelines_) {
    if (SameText(pipeline->Name(), name)) return pipeline.get();
  }
  return nullptr;
}

// Lists only the pipelines added to the report; a run's data views are left out. The pointers
// remain owned by the report.
std::vector<TReportPipeline*> TReport::Pipelines() const {
  std::vector<TReportPipeline*> result;
  for (const auto& pipeline : pipelines_) result.push_back(pipeline.get());
  return result;
}

const FormatSettings& TReport::Formats() const {
  return formats_ ? *formats_ : DefaultFormatSettings();
}

// ---- Handlers -------------------------------------------------------------------------------

void TReport::SetBeforePrint(const std::string& band_name, TBandEvent handler) {
  if (handler) {
    // Keys are stored in lower case, and lookups do the same, so "ppDetailBand1" and
    // "PPDETAILBAND1" share one handler. The band need not exist yet.
    before_print_[LowerCase(band_name)] = std::move(handler);
  } else {
    before_print_.erase(LowerCase(band_name));
  }
}

const TReport::TBandEvent* TReport::BeforePrintHandler(const std::string& band_name) const {
  if (band_name.empty() || before_print_.empty()) return nullptr;
  auto found = before_print_.find(LowerCase(band_name));
  // The pointer leads into the map: it survives changes to other names, but not the removal of
  // this binding.
  return found == before_print_.end() ? nullptr : &found->second;
}

void TReport::SetRegionBeforePrint(const std::string& region_name, TRegionEvent handler) {
  if (handler) {
    // Kept in a map apart from the bands', so a region and a band may have the same name without
    // sharing a handler.
    region_before_print_[LowerCase(region_name)] = std::move(handler);
  } else {
    region_before_print_.erase(LowerCase(region_name));
  }
}

const TReport::TRegionEvent* TReport::RegionHandler(const std::string& region_name) const {
  if (region_name.empty() || region_before_print_.empty()) return nullptr;
  auto found = region_before_print_.find(LowerCase(region_name));
  return found == region_before_print_.end() ? nullptr : &found->second;
}

// ---- Templates ------------------------------------------------------------------------------

namespace {

void CheckBodyReferences(const TReport& report, const TReportLayout& layout,
                         const TReportBody& body, const std::string& body_pipeline,
                         std::vector<std::string>& problems);

bool KnownPipeline(const TReport& report, const TReportLayout& layout, const std::string& name) {
  if (report.FindPipeline(name) != nullptr) return true;
  // A data view becomes a pipeline only during a run, so before that its definition has to count
  // as one. The layout passed in is searched, not the report's, because a template being loaded is
  // not yet in place.
  for (const TDataViewDef& view : layout.DataViews) {
    if (SameText(view.Name, name)) return true;
  }
  return false;
}

void CheckField(const TReport& report, const TReportLayout& layout, const std::string& component,
                const std::string& pipeline_name, const std::string& field,
                std::vector<std::string>& problems) {
  if (pipeline_name.empty()) {
    // Neither pipeline nor field means an item that is not bound to data, which is accepted.
    if (!field.empty()) {
      problems.push_back("'" + component + "' names the field '" + field +
                         "' but no pipeline to take it from");
    }
    return;
  }
  if (!KnownPipeline(report, layout, pipeline_name)) {
    problems.push_back("'" + component + "' names the pipeline '" + pipeline_name +
                       "', which the report does not have");
    return;
  }
  TReportPipeline* pipeline = report.FindPipeline(pipeline_name);
  if (pipeline == nullptr || field.empty()) return;  // A data view's fields show when it runs.
  bool known = false;
  std::vector<std::string> names = pipeline->FieldNames(known);
  // When the field list is not known the name passes unchecked, since an empty list would
  // otherwise make every field look missing.
  if (!known) return;
  for (const std::string& name : names) {
    if (SameText(name, field)) return;
  }
  problems.push_back("'" + component + "' names the field '" + field + "' of the pipeline '" +
                     pipeline_name + "', which has no such field");
}

void CheckBodyReferences(const TReport& report, const TReportLayout& layout,
                         const TReportBody& body, const std::string& body_pipeline,
                         std::vector<std::string>& problems) {
  if (!body.Pipeline.empty() && !KnownPipeline(report, layout, body.Pipeline)) {
    problems.push_back("The layout names the pipeline '" + body.Pipeline +
                       "', which the report does not have");
  }
  // A body without a pipeline takes the one of the body around it. A sub-report that names none,
  // inside a body on "Accounts", has its items checked against "Accounts".
  const std::string& own = body.Pipeline.empty() ? body_pipeline : body.Pipeline;
  for (const auto& group : body.Groups) {
    if (!group->BreakField.empty()) {
      CheckField(report, layout, group->Name, own, group->BreakField, problems);
    }
  }
  for (TReportBand* band : body.Bands()) {
    for (TReportItem* item : FlattenItems(band->Items)) {
      // An item's own pipeline comes before the body's.
      auto check = [&](const std::string& pipeline, const std::string& field) {
        CheckField(report, layout, item->Name, pipeline.empty() ? own : pipeline, field, problems);
      };
      auto check_reset = [&](TCalcReset reset, const std::string& group) {
        if (reset != TCalcReset::kGroup) return;
        // Only the groups of this same body count; a sub-report's item cannot name a group of the
        // body around it.
        for (const auto& known : body.Groups) {
          if (SameText(known->Name, group)) return;
        }
        problems.push_back("'" + item->Name + "' starts again at the group '" + group +
                           "', which its layout does not have");
      };
      // The casts below are unchecked, so Kind() must agree with the item's real class.
      switch (item->Kind()) {
        case TItemKind::kDataText: {
          auto& text = static_cast<const TReportDataText&>(*item);
          check(text.Pipeline, text.Field);
          break;
        }
        case TItemKind::kDataMemo: {
          auto& memo = static_cast<const TReportDataMemo&>(*item);
          check(memo.Pipeline, memo.Field);
          break;
        }
        case TItemKind::kCheckBox: {
          auto& box = static_cast<const TReportCheckBox&>(*item);
          // A check box without a field is accepted even if it names a pipeline.
          if (!box.Field.empty()) check(box.Pipeline, box.Field);
          break;
        }
        case TItemKind::kRichText: {
          auto& rich = static_cast<const TReportRichText&>(*item);
          // The merge names only a pipeline, so the field is passed empty and just the pipeline's
          // existence is checked.
          if (rich.MailMerge && !rich.MergePipeline.empty()) check(rich.MergePipeline, {});
          break;
        }
        case TItemKind::kDataRichText: {
          auto& rich = static_cast<const TReportDataRichText&>(*item);
          check(rich.Pipeline, rich.Field);
          if (rich.MailMerge && !rich.MergePipeline.empty()) check(rich.MergePipeline, {});
          break;
        }
        case TItemKind::kCalc: {
          auto& calc = static_cast<const TReportCalc&>(*item);
          check_reset(calc.Reset, calc.ResetGroup);
          try {
            for (const TFieldRef& ref : TReportExpression::Parse(calc.Expression).Fields()) {
              check(ref.pipeline, ref.field);
            }
          } catch (const EReportError& error) {
            // A parse error joins the list like any other problem, so the remaining items are
            // still checked. An empty expression is let through.
            if (!calc.Expression.empty()) problems.push_back(error.Message());
          }
          break;
        }
        case TItemKind::kDataCalc: {
          auto& calc = static_cast<const TReportDataCalc&>(*item);
          check_reset(calc.Reset, calc.ResetGroup);
          check(calc.Pipeline, calc.Field);
          break;
        }
        case TItemKind::kDataBarCode: {
          auto& code = static_cast<const TReportDataBarCode&>(*item);
          check(code.Pipeline, code.Field);
          break;
        }
        case TItemKind::kDataChart: {
          auto& chart = static_cast<const TReportDataChart&>(*item);
          check_reset(chart.Reset, chart.ResetGroup);
          check(chart.Pipeline, chart.LabelField);
          check(chart.Pipeline, chart.ValueField);
          break;
        }
        case TItemKind::kSubReport:
          // Passes `own`, not body_pipeline, so the inherited pipeline carries down through nested
          // sub-reports.
          CheckBodyReferences(report, layout, static_cast<const TReportSubReport&>(*item).Body, own,
                              problems);
          break;
        default:
          break;
      }
    }
  }
}

}  // namespace

// Collects every problem it finds instead of stopping at the first, so one message can show them
// together.
std::vector<std::string> TReport::CheckReferences(const TReportLayout& layout) const {
  std::vector<std::string> problems;
  for (const TDataViewDef& view : layout.DataViews) {
    std::string reason;
    if (!IsReadOnlySelect(view.Sql, reason)) {
      problems.push_back("The data view '" + view.Name + "' is refused: " + reason);
    }
  }
  CheckBodyReferences(*this, layout, layout.Body, {}, problems);
  return problems;
}

bool TReport::LoadTemplateFromFile(const std::string& path) {
  if (path.empty()) {
    ReportTemplateError("Cannot load the report template: no file is named");
    return false;
  }
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    ReportTemplateError("Cannot load the report template '" + path +
                        "': " + file.errorString().toStdString());
    return false;
  }
  QByteArray bytes = file.readAll();
  // The view points into `bytes`, which lives until the call returns. The path serves as the
  // source name in messages.
  return LoadTemplateFromBytes(std::string_view(bytes.constData(), bytes.size()), path);
}

bool TReport::LoadTemplateFromBytes(std::string_view bytes, const std::string& source) {
  TReportLayout layout;
  try {
    // Read into a local layout, so a failure here or in the checks below leaves layout_ untouched.
    layout = ReadReportTemplate(bytes);
  } catch (const EReportError& error) {
    ReportTemplateError("Cannot load the report template '" + source + "': " + error.Message());
    return false;
  }
  std::vector<std::string> problems = CheckReferences(layout);
  if (!problems.empty()) {
    std::string message = "Cannot load the report template '" + source + "':";
    for (const std::string& problem : problems) message += "\n" + problem;
    ReportTemplateError(message);
    return false;
  }
  // The old bands and items are destroyed here. Handlers stay, since they are kept by name outside
  // the layout.
  layout_ = std::move(layout);
  return true;
}

std::string TReport::SaveTemplateToBytes() const { return WriteReportTemplate(layout_); }

void TReport::SaveTemplateToFile(const std::string& path) const {
  try {
    WriteFileReplacing(path, SaveTemplateToBytes());
  } catch (const EOSError& error) {
    // Callers get the module's own error type with the path in it; exceptions other than EOSError
    // pass through unchanged.
    throw EReportError("Cannot save the report template '" + path + "': " + error.Message());
  }
}

// ---- Running --------------------------------------------------------------------------------

const std::vector<TDrawnPage>& TReport::PreparePages() {
  // Owns the datasets that the run's pipelines only point to. Declared before `clear`, it is
  // destroyed after it, so the pipelines go before their datasets. Swapping the two would leave
  // pipelines pointing to destroyed datasets for a moment.
  std::vector<std::unique_ptr<TDataSet>> views;
  struct ClearRunPipelines {
    std::vector<std::unique_ptr<TReportPipeline>>& pipelines;
    // Runs on a throw as well as on return, so no data view can be found once the run is over.
    ~ClearRunPipelines() { pipelines.clear(); }
  } clear{run_pipelines_};
  run_pipelines_.clear();
  for (const TDataViewDef& view : layout_.DataViews) {
    std::string reason;
    // Repeated at each run, because a layout set through SetLayout or changed in code does not
    // pass through CheckReferences.
    if (!IsReadOnlySelect(view.Sql, reason)) {
      throw EReportError("The data view '" + view.Name + "' is refused: " + reason);
    }
    if (!data_view_runner_) {
      throw EReportError("The data view '" + view.Name +
                         "' cannot run: the report has no database to run it on");
    }
    std::unique_ptr<TDataSet> dataset = data_view_runner_(view.Sql);
    if (!dataset) throw EReportError("The data view '" + view.Name + "' gave no rows");
    run_pipelines_.push_back(std::make_unique<TReportPipeline>(view.Name, dataset.get()));
    views.push_back(std::move(dataset));
  }
  // pages_ is assigned after Run returns, and the reference handed back shows the new pages once
  // the report runs again.
  pages_ = TReportRun::Run(*this);
  return pages_;
}

bool TReport::PrintPagesOnPrinter(const std::vector<TDrawnPage>& pages) {
  TPrintDialog dialog;
  dialog.Name = "PrintDialog";
  dialog.MinPage = 1;
  dialog.MaxPage = static_cast<int>(pages.size());
  dialog.FromPage = 1;
  // The whole report is the starting range: three pages give 1 to 3. Without the dialog this range
  // goes to PrintPages as it is.
  dialog.ToPage = dialog.MaxPage;
  // Execute is not called when ShowPrintDialog is false, so OnCancel cannot run in that case.
  if (ShowPrintDialog && !dialog.Execute()) {
    if (OnCancel) OnCancel();
    return false;
  }
  PrintPages(pages, dialog, name_.empty() ? "Report" : name_);
  if (OnAfterPrint) OnAfterPrint(TReportDevice::kPrinter);
  return true;
}

void TReport::Print() {
  switch (DeviceType) {
    case TReportDevice::kScreen: {
      // The preview is made before the pages, so that its handler can still change the layout
      // they are drawn from (the merge letters place their address block there).
      TReportPreview preview(*this, {});
      if (OnPreviewFormCreate) OnPreviewFormCreate(preview);
      // The pages are made only after the handler has returned, so a throw from the run closes the
      // preview before it was shown.
      preview.SetPages(PreparePages());
      preview.ShowModal();
      // ShowModal comes back when the preview is closed, so this marks the closing and not the
      // showing.
      if (OnAfterPrint) OnAfterPrint(TReportDevice::kScreen);
      break;
    }
    case TReportDevice::kPrinter:
      // OnAfterPrint is not called here because PrintPagesOnPrinter does it. Its result can be
      // dropped, as a cancel has already gone to OnCancel.
      PrintPagesOnPrinter(PreparePages());
      break;
    case TReportDevice::kPdf:
      WritePdf(PreparePages(), PdfFileName);
      // Reached only when the file was written; an error from WritePdf skips it.
      if (OnAfterPrint) OnAfterPrint(TReportDevice::kPdf);
      break;
  }
}

}  // namespace dorvik
