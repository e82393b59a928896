// TReportDesigner: the window in which a user changes a report's layout. It edits the report it
// is given in place: bands of the body shown (the report's own or a sub-report's) stacked on a
// canvas in millimetres, items placed, moved and sized with the mouse, added from the tool bar,
// deleted, their properties edited in a list; then saved as a template (to the report's template
// file, or through the caller's save function, e.g. into an Items record) and previewed.
//
// Its data page builds data views: from the data dictionary (a table, some of its fields, a sort
// order) or, where the caller allows it, typed SQL. A data view runs one SELECT and nothing else,
// through the report's data view runner; any other text is refused with a message and never
// reaches the database, since a saved template runs for everyone who opens it.
//
// The window's rules are plain member functions (tests call them without a display); the mouse
// and the controls only call them. Messages and questions go through the UiDriver.
//
// Controls (object names): cboBody, the tool buttons cmdAddLabel, cmdAddDataText, cmdAddMemo,
// cmdAddDataMemo, cmdAddRichText, cmdAddImage, cmdAddLine, cmdAddShape, cmdAddCheckBox,
// cmdAddSystemVariable, cmdAddSubReport, cmdAddCalc, cmdAddDataCalc, cmdAddRegion, cmdAddBarCode,
// cmdAddDataBarCode, cmdAddChart, cmdAddDataChart (when charts are offered), cmdAddDataRichText,
// cboAddBand, cmdDelete, cmdSave, cmdSaveAs, cmdPreview;
// pnlCanvas, grdProperties, memContent, cmdApplyContent, cmdLoadPicture; on the data page
// cboDataView, txtDataViewName, cboTable, lstFields, cboSort, memSql, cmdBuildSql, cmdRunSql,
// cmdSaveDataView, cmdDeleteDataView, grdRows.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/office/reports/data_view.h"
#include "platform/office/reports/report.h"
#include "platform/ui/form.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QScrollArea;
class QTableWidget;
class QTabWidget;

namespace dorvik {

class TButton;
class TDBGrid;

struct TReportDesignerOptions {
  std::string caption = "Report Designer";
  // Typed SQL on the data page; without, data views come from the dictionary only.
  bool allow_sql_editing = false;
  TReportDictionary dictionary;
  // An INI file where the window keeps its place between openings (none when empty).
  std::string settings_file;
  // When set, Save hands it the template instead of writing the report's template file; it
  // raises to refuse.
  std::function<void(const std::string& bytes)> save_template;
  // The chart and data chart tools (a designer without them still shows and prints the charts a
  // template holds).
  bool offer_charts = true;
};

class TReportDesigner : public TForm {
  Q_OBJECT

 public:
  // Edits `report` (which must outlive the window).
  explicit TReportDesigner(TReport& report, TReportDesignerOptions options = {},
                           QWidget* owner = nullptr);
  ~TReportDesigner() override;

  TReport& Report() { return report_; }
  const TReportDesignerOptions& Options() const { return options_; }

  // ---- Layout editing -------------------------------------------------------------------------
  // Which body the canvas shows: the report's own (empty name) or that of the named sub-report.
  // False when there is no such sub-report.
  bool ShowBody(const std::string& subreport_name);
  TReportBody& CurrentBody();
  // The selected band, group or item (null: the report itself).
  TReportComponent* Selected() const;
  // Selects by name (empty: nothing); false when there is no such part in the body shown.
  bool Select(const std::string& name);
  // Adds an item of `kind` with a fresh name to the band or region named (in the body shown),
  // selects and returns it. Null, with a message, when there is no such band or region, a region
  // would go into a region, or the options do not offer the kind.
  TReportItem* AddItem(TItemKind kind, const std::string& band_name, const TRectMm& bounds);
  // Adds a band of `kind` to the body shown, or for kGroupHeader/kGroupFooter a group; selects
  // and returns the band (the group's header). Null, with a message, when the body has that band
  // already or cannot have it.
  TReportBand* AddBand(TBandKind kind);
  // Moves or sizes the selected item (places snap to a tenth of a millimetre).
  void MoveSelected(double dx, double dy);
  void SetSelectedBounds(const TRectMm& bounds);
  // Deletes the selected item, band or group; false when nothing is selected.
  bool DeleteSelected();
  // Sets a property of the selected part (of the report when none: paper, width, height,
  // margin-*, pipeline). A value refused is shown in a message; the result is false.
  bool SetSelectedProperty(const std::string& name, const std::string& value);
  // The properties of the selected part (of the report when none); a field property's choices
  // are the fields of the part's pipeline, "reset-group"'s the groups of the body shown.
  TPropertyList SelectedProperties() const;
  // A field as the designer lists it: its name, and the text shown for it (its alias, from the
  // pipeline or else the data dictionary, or its name when it has none).
  struct TDesignerField {
    std::string name;
    std::string shown;
    bool operator==(const TDesignerField&) const = default;
  };
  // The fields of pipeline `pipeline` (empty: the body shown's): a pipeline's known fields, or a
  // data view's as the dictionary table it reads lists them. Empty when they are not known.
  std::vector<TDesignerField> FieldsOf(const std::string& pipeline) const;
  // The text of a selected memo (its lines), rich text (its RTF) or chart (its points, one a
  // line: "label=value").
  bool SetSelectedText(const std::string& text);
  // Reads a picture file into the selected image; a failure is shown in a message.
  bool LoadSelectedPicture(const std::string& path);

  // ---- Data views -----------------------------------------------------------------------------
  // The SELECT the dictionary gives for `table`, `fields` and `order_by` (see DictionarySelect);
  // empty, with a message, when it cannot.
  std::string BuildDictionarySql(const std::string& table, const std::vector<std::string>& fields,
                                 const std::vector<std::string>& order_by);
  // Runs `sql` through the report's runner and shows its rows in grdRows. Refused (with a
  // message, nothing run) unless it is one SELECT, and typed SQL unless the options allow it.
  bool RunDataView(const std::string& sql);
  // Adds or replaces the report's data view `name` (refused as RunDataView refuses).
  bool SetDataView(const std::string& name, const std::string& sql);
  bool DeleteDataView(const std::string& name);
  // The open rows of the last RunDataView (null before one).
  TDataSet* DataViewRows() const { return rows_.get(); }

  // ---- Saving and previewing -------------------------------------------------------------------
  bool Modified() const { return modified_; }
  // Saves through options().save_template, else to the report's template file (asking for a
  // file name when it has none). A failure is shown; the result says whether it saved.
  bool Save();
  bool SaveAs(const std::string& path);
  // Prints the report to the screen (its preview).
  void Preview();

 protected:
  bool CloseQuery() override;
  void DoClose(TCloseAction& action) override;

 private:
  class Canvas;
  friend class Canvas;

  void SetUpControls();
  void SetUpDataPage(QWidget* page);
  void RefreshAll();
  void RefreshBodies();
  void RefreshProperties();
  void RefreshDataPage();
  // Puts a list of the fields into the value cell of a field property's row.
  void AddFieldList(int row, const TReportProperty& property);
  void Changed();
  std::string FreshName(const std::string& stem) const;
  // The band of the body shown that holds `item` (inside `region` when it is in one), or null.
  TReportBand* BandOf(const TReportItem* item, TReportRegion** region = nullptr) const;
  // False for the charts when the options leave them out.
  bool Offers(TItemKind kind) const;
  bool Refuse(const std::string& message);
  // Refuses (with a message) all but one read-only SELECT, and typed SQL where it is not
  // allowed: without SQL editing only a text the dictionary built, or a data view's own, runs.
  bool SqlAllowed(const std::string& sql);
  void LoadPlace();
  void SavePlace();

  TReport& report_;
  TReportDesignerOptions options_;
  std::string body_name_;
  std::string selected_;
  bool modified_ = false;
  // Set while the controls are filled from the layout, so their signals change nothing.
  bool filling_ = false;
  std::set<std::string> built_sql_;
  std::unique_ptr<TDataSet> rows_;
  std::unique_ptr<TDataSource> rows_source_;

  QTabWidget* pages_ = nullptr;
  QComboBox* cbo_body_ = nullptr;
  QComboBox* cbo_add_band_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  Canvas* canvas_ = nullptr;
  QTableWidget* grd_properties_ = nullptr;
  QPlainTextEdit* mem_content_ = nullptr;
  TButton* cmd_apply_content_ = nullptr;
  TButton* cmd_load_picture_ = nullptr;
  QComboBox* cbo_data_view_ = nullptr;
  QLineEdit* txt_data_view_name_ = nullptr;
  QComboBox* cbo_table_ = nullptr;
  QListWidget* lst_fields_ = nullptr;
  QComboBox* cbo_sort_ = nullptr;
  QPlainTextEdit* mem_sql_ = nullptr;
  TDBGrid* grd_rows_ = nullptr;
};

}  // namespace dorvik
