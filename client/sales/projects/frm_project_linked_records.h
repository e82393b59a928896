// The records other modules tied to a project, listed from the projects window: the quotations
// (TfrmProjectLinkedQuotes, "Project Linked Quotes") and the visit reports
// (TfrmProjectLinkedVisitReports, "Project Linked Visit Reports") whose ProjectID is the
// project's. Each is a resizable window centred on the main window, shown without blocking the
// projects window (several may be open); "Select" or a double-click opens the current row in its
// own module, "Close" closes and frees the window.
//
// Each window lists through a query dataset of its own: the data module's shared query datasets
// are re-run by timers and other list windows, which would replace the rows under the grid.
#pragma once

#include <QPushButton>
#include <string>

#include "client/sales/quotes/frm_quote_pickers.h"
#include "platform/db/data_source.h"
#include "platform/ui/db_grid.h"
#include "relay/client_dataset.h"

namespace dorvik {

class TfrmProjectLinkedList : public TQuotePickerForm {
  Q_OBJECT
  Q_PROPERTY(QString ProjectID READ ProjectIdText WRITE SetProjectIdText)

 public:
  TDBGrid* Grid = nullptr;  // read-only, several rows may be marked
  QPushButton* cmdSelect = nullptr;
  QPushButton* cmdClose = nullptr;
  TRelayClientDataSet qryLinked;
  TDataSource dsLinked;

  std::string ProjectID;  // in

  // Lists the linked rows (the statement, the columns, then the saved grid layout).
  void FormShow();
  // "Select" and a double-click: "You must select a record from the grid" when no row is
  // marked, else the current row is opened (OpenRow).
  void cmdSelectClick();

 protected:
  TfrmProjectLinkedList(QWidget* owner, const char* name, const char* caption,
                        const char* grid_name, const char* layout_name);
  virtual std::string ListSql() const = 0;
  virtual void AddColumns() = 0;
  virtual void OpenRow() = 0;
  std::string Value(const char* field);
  void showEvent(QShowEvent* event) override;
  void DoClose(TCloseAction& action) override;

 private:
  QString ProjectIdText() const { return QString::fromStdString(ProjectID); }
  void SetProjectIdText(const QString& id) { ProjectID = id.toStdString(); }
  const char* layout_name_;
  bool shown_ = false;
};

class TfrmProjectLinkedQuotes : public TfrmProjectLinkedList {
  Q_OBJECT

 public:
  explicit TfrmProjectLinkedQuotes(QWidget* owner = nullptr);
  TDBGrid*& dbGrdLinkedQuotes = Grid;

 protected:
  std::string ListSql() const override;
  void AddColumns() override;
  // Without an AccountNo: "There is no Account linked to this Quotation so the link may not be
  // made". Else the account's quotations, that quotation current, the quotations window for
  // editing it.
  void OpenRow() override;
};

class TfrmProjectLinkedVisitReports : public TfrmProjectLinkedList {
  Q_OBJECT

 public:
  explicit TfrmProjectLinkedVisitReports(QWidget* owner = nullptr);
  TDBGrid*& dbGrdLinkedVisitReports = Grid;

 protected:
  std::string ListSql() const override;
  void AddColumns() override;
  // Without an AccountNo: "There is no Account linked to this Visit Report so the link may not
  // be made". Else the account and its contact current and, for a row with a VisitID, the visit
  // report handed over (VisitReportOptions) and the main window's visit report action run.
  void OpenRow() override;
};

}  // namespace dorvik
