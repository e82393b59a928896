// What the account and contact windows share of their links to the records of the current
// account or contact: the "View" pop-up built from a list of entries (each hidden while the main
// window switches its module off), the linked pickers (quotations, diary events, to-do items)
// and the note pad list with its editor.
#pragma once

#include <QMenu>
#include <QWidget>
#include <initializer_list>
#include <string>
#include <vector>

#include "client/core/shell/frm_start_screen.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "relay/client_dataset.h"

namespace dorvik {

class TdmDbiSoloDorvik;

// Removes a client filter of a data-module dataset on every way out of a linked view.
class TFilterGuard {
 public:
  explicit TFilterGuard(TDataSet& dataset) : dataset_(dataset) {}
  ~TFilterGuard() { Remove(); }
  TFilterGuard(const TFilterGuard&) = delete;
  TFilterGuard& operator=(const TFilterGuard&) = delete;
  void Set(const std::string& filter);
  // Never raises.
  void Remove();

 private:
  TDataSet& dataset_;
};

// Whether the main window shows the module (true without a main window).
bool ModuleShown(TfrmStartScreen::TModule module);

// One entry of a "View" pop-up: where its action goes, its component name, its caption and the
// module whose flag hides it (kModuleCount: always shown).
struct TViewLink {
  QAction** action;
  const char* name;
  const char* caption;
  TfrmStartScreen::TModule module;
};

// Adds the entries to `menu` in order, each action named after its component.
void AddViewLinks(QMenu& menu, std::initializer_list<TViewLink> links);
// Hides the entries whose module is switched off; the others are shown.
void HideDisabledLinks(std::initializer_list<TViewLink> links);
// Makes `menu` the right-click menu of each control.
void PopUpOnRightClick(QMenu& menu, const std::vector<QWidget*>& controls);

// The quotation picker "TfrmViewQuotes" with `caption` on cdsQuotations as it stands, narrowed
// by `filter` when not empty (the filter goes in every case); on OK the chosen quote is located
// and opened for editing in the quotations window.
void ViewQuotations(QWidget* owner, TdmDbiSoloDorvik& dm, const std::string& caption,
                    const std::string& filter);
// The diary list "TfrmViewDiaryEvents" with `caption` on cdsDiary (opened when closed) narrowed
// by `filter`; on OK the chosen event in the read-only view. The filter goes in every case.
void ViewDiaryEvents(QWidget* owner, TdmDbiSoloDorvik& dm, const std::string& caption,
                     const std::string& filter);
// The to-do picker for the source module and its key (property `key_name`); on OK the pending
// details of the chosen item.
void ViewToDoItems(QWidget* owner, const std::string& module, const char* key_name,
                   const std::string& key);

// The note pad list of an account or contact: the notes dataset, its key parameter and table.
class TNotePadList {
 public:
  TNotePadList(TRelayClientDataSet& notes, const char* key_param, const char* table)
      : notes_(notes), key_param_(key_param), table_(table) {}
  ~TNotePadList();
  TNotePadList(const TNotePadList&) = delete;
  TNotePadList& operator=(const TNotePadList&) = delete;

  // The notes of `key`, under the hourglass.
  void Open(const std::string& key);
  // The empty list: memo fetching off, the placeholder key "SpuriousAccount".
  void Clear();
  // Only the note `note_id`, memos fetched; the list's statement goes back at the next Open or
  // Clear (also when this fails).
  void OpenSingle(const std::string& note_id);
  // The note editor "TfrmNotePad" on `source`, modal; a note left half made is cancelled.
  void Edit(QWidget* owner, TDataSource& source);
  // Open(key) for a key, Clear() without one; errors ignored.
  void Reload(const std::string& key);
  // The list's own statement back after OpenSingle.
  void RestoreStatement();

 private:
  TRelayClientDataSet& notes_;
  const char* key_param_;
  const char* table_;
  std::string kept_sql_;
};

}  // namespace dorvik
