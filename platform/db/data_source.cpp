/*
 * Passes a dataset's state and events on to the objects that display or follow it. A source keeps
 * the state it reports and a list of links; events go to the links first and then to the source's
 * own handlers. Each link keeps a window of rows over the dataset's record buffer and moves it so
 * that the active record stays inside. A master link turns the same events into calls that make a
 * detail dataset follow its master. State updates must get through even while a source is
 * inactive, since they are what makes it active.
 */
#include "platform/db/data_source.h"

#include <algorithm>

#include "platform/db/db_consts.h"
#include "platform/db/db_error.h"

namespace dorvik {

namespace {

// dsSetKey counts as editing too, so a link that is not read-only reports Editing() while a search
// key is being entered.
bool IsEditingState(TDataSetState state) {
  return state == dsEdit || state == dsInsert || state == dsSetKey;
}

}  // namespace

// ---- TDataSource -----------------------------------------------------------------------------

TDataSource::~TDataSource() {
  while (!links_.empty()) RemoveDataLink(links_.back());
  if (dataset_ != nullptr) dataset_->RemoveDataSource(this);
  dataset_ = nullptr;
}

bool TDataSource::IsLinkedTo(const TDataSet* dataset) const {
  // The depth limit ends the walk if the chain loops without passing through this source; the
  // answer is then false.
  for (int depth = 0; dataset != nullptr && depth < 1000; ++depth) {
    const TDataSource* source = dataset->DataSource();
    if (source == nullptr) return false;
    if (source == this) return true;
    dataset = source->DataSet();
  }
  return false;
}

void TDataSource::SetDataSet(TDataSet* dataset) {
  if (dataset == dataset_) return;
  // Raised before anything is changed, so a refused dataset leaves the source connected to its old
  // one.
  if (IsLinkedTo(dataset)) DatabaseError(kSCircularDataLink, name_);
  if (dataset_ != nullptr) dataset_->RemoveDataSource(this);
  dataset_ = dataset;
  if (dataset_ != nullptr) dataset_->AddDataSource(this);
  UpdateState();
}

void TDataSource::SetEnabled(bool value) {
  enabled_ = value;
  UpdateState();
}

void TDataSource::Edit() {
  if (AutoEdit && state_ == dsBrowse && dataset_ != nullptr) dataset_->Edit();
}

void TDataSource::UpdateState() {
  TDataSetState state = enabled_ && dataset_ != nullptr ? dataset_->State() : dsInactive;
  if (state == state_) return;
  state_ = state;
  // Loops over a copy because a link's reaction may add or remove links, which would invalidate
  // iterators into links_.
  std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links) link->UpdateState();
  if (OnStateChange) {
    // The handler is called through a copy, so it may replace or clear OnStateChange while it
    // runs.
    TNotifyEvent handler = OnStateChange;
    handler(*this);
  }
}

void TDataSource::DataEvent(TDataEvent event, std::intptr_t info) {
  // Handled before the inactive test below, or an inactive source could never learn that its
  // dataset had opened.
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (state_ == dsInactive) return;
  std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links) link->DataEvent(event, info);
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (OnDataChange) {
        TDataChangeEvent handler = OnDataChange;
        handler(*this, reinterpret_cast<TField*>(info));
      }
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) {
        TDataChangeEvent handler = OnDataChange;
        // For these events info is a scroll distance and not a field pointer, so the handler gets
        // null.
        handler(*this, nullptr);
      }
      break;
    case deUpdateRecord:
      if (OnUpdateData) {
        TNotifyEvent handler = OnUpdateData;
        handler(*this);
      }
      break;
    default:
      break;
  }
}

void TDataSource::AddDataLink(TDataLink* link) {
  links_.push_back(link);
  link->data_source_ = this;
  // The dataset adjusts its buffers before the link is updated, because a link that becomes active
  // computes its window from the dataset's buffer count.
  if (dataset_ != nullptr) dataset_->UpdateBufferCount();
  link->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  // Cleared first, so that the UpdateState call below finds no source and turns the link inactive.
  link->data_source_ = nullptr;
  auto it = std::find(links_.begin(), links_.end(), link);
  if (it != links_.end()) links_.erase(it);
  link->UpdateState();
  if (dataset_ != nullptr) dataset_->UpdateBufferCount();
}

// ---- TDataLink -------------------------------------------------------------------------------

TDataLink::~TDataLink() {
  // The derived part is already gone here, so the notifications this causes reach only the base
  // versions, not the overrides.
  if (data_source_ != nullptr) data_source_->RemoveDataLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == data_source_) return;
  if (data_source_ != nullptr) data_source_->RemoveDataLink(this);
  if (source != nullptr) source->AddDataLink(this);
}

void TDataLink::SetReadOnly(bool value) {
  if (read_only_ == value) return;
  read_only_ = value;
  UpdateState();
}

void TDataLink::SetBufferCount(int value) {
  if (value < 1) value = 1;
  if (buffer_count_ == value) return;
  buffer_count_ = value;
  if (active_) {
    UpdateRange();
    DataSet()->UpdateBufferCount();
    // Repeated because the upper limit of the window depends on the dataset's buffer count, which
    // the call above may have changed.
    UpdateRange();
  }
}

int TDataLink::RecordCount() const {
  TDataSet* dataset = DataSet();
  if (dataset == nullptr || !active_) return 0;
  // With 10 buffered records, a window starting at 4 and 5 rows, 6 records remain and the result
  // is 5; with 6 buffered records it is 2.
  return std::clamp(dataset->record_count_ - first_record_, 0, buffer_count_);
}

int TDataLink::ActiveRecord() const {
  TDataSet* dataset = DataSet();
  if (dataset == nullptr || data_source_->State() == dsSetKey) return 0;
  return dataset->active_record_ - first_record_;
}

void TDataLink::SetActiveRecord(int value) {
  TDataSet* dataset = DataSet();
  if (dataset == nullptr || data_source_->State() == dsSetKey) return;
  dataset->active_record_ = value + first_record_;
}

bool TDataLink::Edit() {
  if (!read_only_ && data_source_ != nullptr) data_source_->Edit();
  // Read after the request, so the result tells whether the edit state really reached this link.
  return editing_;
}

void TDataLink::UpdateRecord() {
  // Stops UpdateData from being entered again. While the flag is set, DataEvent also holds back
  // field and record changes, so the control's own write does not come back to it; the flag is
  // reset on an exception too.
  if (updating_) return;
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
}

void TDataLink::DataSetChanged() { RecordChanged(nullptr); }
void TDataLink::DataSetScrolled(int /*distance*/) { DataSetChanged(); }
void TDataLink::LayoutChanged() { DataSetChanged(); }

void TDataLink::UpdateState() {
  bool active = data_source_ != nullptr && data_source_->State() != dsInactive;
  SetActive(active);
  SetEditing(active && !read_only_ && IsEditingState(data_source_->State()));
}

void TDataLink::SetActive(bool value) {
  if (active_ == value) return;
  active_ = value;
  if (value) {
    // The window is set before ActiveChanged runs, so overrides see valid row positions.
    UpdateRange();
  } else {
    first_record_ = 0;
  }
  ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (editing_ == value) return;
  editing_ = value;
  EditingChanged();
}

void TDataLink::UpdateRange() {
  TDataSet* dataset = DataSet();
  if (dataset == nullptr) return;
  int active = dataset->active_record_;
  // With active record 7, 5 rows and 10 buffers, the first row must lie between 3 and 5: a window
  // starting at 0 moves to 3, one starting at 6 moves back to 5.
  int low = std::max(0, active - buffer_count_ + 1);
  int high = std::min(active, std::max(0, dataset->buffer_count_ - buffer_count_));
  if (first_record_ > high) first_record_ = high;
  if (first_record_ < low) first_record_ = low;
}

void TDataLink::DataEvent(TDataEvent event, std::intptr_t info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      int distance = 0;
      if (data_source_->State() != dsSetKey) {
        int active = DataSet()->active_record_;
        // The window first shifts by info, then just far enough to hold the active record. From
        // first row 2 with 5 rows and info 0 it covers 2 to 6; active record 8 gives distance 2
        // and a new first row of 4.
        int first = first_record_ + static_cast<int>(info);
        int last = first + buffer_count_ - 1;
        if (active > last) {
          distance = active - last;
        } else if (active < first) {
          distance = active - first;
        }
        first_record_ = first + distance;
      }
      if (event == deDataSetChange) {
        DataSetChanged();
      } else if (event == deDataSetScroll) {
        DataSetScrolled(distance);
      } else {
        LayoutChanged();
      }
      break;
    }
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      FocusControl(reinterpret_cast<TField**>(info));
      break;
    default:
      break;
  }
}

// ---- TMasterDataLink -------------------------------------------------------------------------

void TMasterDataLink::SetFieldNames(std::string names) {
  if (field_names_ == names) return;
  field_names_ = std::move(names);
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  // Emptied before the lookup, so a closed master or a failed lookup leaves no pointers to earlier
  // fields.
  fields_.clear();
  if (Active()) fields_ = DataSet()->GetFieldList(field_names_);
  if (detail_ == nullptr || !detail_->Active()) return;
  if (Active() && !fields_.empty()) {
    if (OnMasterChange) {
      auto handler = OnMasterChange;
      handler();
    }
  } else if (OnMasterDisable) {
    auto handler = OnMasterDisable;
    handler();
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (detail_ != nullptr && detail_->Active()) detail_->CheckBrowseMode();
}

// A new layout may bring other field objects, so the names are resolved again.
void TMasterDataLink::LayoutChanged() { ActiveChanged(); }

void TMasterDataLink::RecordChanged(TField* field) {
  if (DataSource()->State() == dsSetKey || detail_ == nullptr || !detail_->Active() ||
      fields_.empty()) {
    return;
  }
  // A null field means the whole record changed, which always concerns the detail; a single field
  // matters only if it is one of the linking fields.
  if (field != nullptr && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
  if (OnMasterChange) {
    auto handler = OnMasterChange;
    handler();
  }
}

}  // namespace dorvik
