#pragma once
// TDataSource connects a dataset to its data links: the controls that show it and the detail
// datasets that follow it. TDataLink is the base of both; TMasterDataLink is the detail side of a
// master-detail link.
//
// Ownership: a data source never owns its dataset or its links; a link never owns its data
// source. Each side unregisters itself when destroyed, so any of them may go first.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/dataset.h"
#include "platform/db/db_types.h"

namespace dorvik {

class TDataSource {
 public:
  using TNotifyEvent = std::function<void(TDataSource& sender)>;
  using TDataChangeEvent = std::function<void(TDataSource& sender, TField* field)>;

  TDataSource() = default;
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  TDataSet* DataSet() const { return dataset_; }
  // Raises EDatabaseError "Circular data links are not allowed." when `dataset` is the detail
  // of a chain that leads back through this source.
  void SetDataSet(TDataSet* dataset);
  // A disabled source reports its dataset as inactive to its links.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  // Controls put a browsing dataset into edit state when the user types (Edit()).
  bool AutoEdit = true;
  // The dataset's state as this source reports it (inactive while disabled or without one).
  TDataSetState State() const { return state_; }
  // With AutoEdit, a browsing dataset enters edit state.
  void Edit();
  // True when this source leads, through master sources, to `dataset`.
  bool IsLinkedTo(const TDataSet* dataset) const;

  TNotifyEvent OnStateChange;
  // field: the changed field, or nullptr when the record or the dataset changed.
  TDataChangeEvent OnDataChange;
  TNotifyEvent OnUpdateData;

 private:
  friend class TDataSet;
  friend class TDataLink;

  void DataEvent(TDataEvent event, std::intptr_t info);
  void UpdateState();
  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);

  std::string name_;
  TDataSet* dataset_ = nullptr;
  std::vector<TDataLink*> links_;
  TDataSetState state_ = dsInactive;
  bool enabled_ = true;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return data_source_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const { return data_source_ ? data_source_->DataSet() : nullptr; }
  // True while the data source reports an active dataset.
  bool Active() const { return active_; }
  // True while the dataset is in edit or insert state (and the link is not read-only).
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);

  // The rows this link shows; the dataset keeps at least the largest of its links' counts.
  int BufferCount() const { return buffer_count_; }
  void SetBufferCount(int value);
  // Rows of the link's window that hold records (at most BufferCount()).
  int RecordCount() const;
  // The active row within the link's window (0-based). Setting it makes that row the dataset's
  // active record temporarily (for drawing rows); set it back after use.
  int ActiveRecord() const;
  void SetActiveRecord(int value);

  // Puts the dataset into edit state when the data source allows it; returns Editing().
  bool Edit();
  // Writes the control's pending value (UpdateData) unless already doing so.
  void UpdateRecord();

 protected:
  // Notifications; the defaults do nothing (DataSetChanged calls RecordChanged(nullptr),
  // DataSetScrolled calls DataSetChanged, LayoutChanged calls DataSetChanged).
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged();
  virtual void DataSetScrolled(int distance);
  virtual void EditingChanged() {}
  virtual void FocusControl(TField** /*field*/) {}
  virtual void LayoutChanged();
  virtual void RecordChanged(TField* /*field*/) {}
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  friend class TDataSet;

  void DataEvent(TDataEvent event, std::intptr_t info);
  void UpdateState();
  void UpdateRange();
  void SetActive(bool value);
  void SetEditing(bool value);

  TDataSource* data_source_ = nullptr;
  int buffer_count_ = 1;
  int first_record_ = 0;
  bool active_ = false;
  bool editing_ = false;
  bool read_only_ = false;
  bool updating_ = false;
};

// A link through which a detail dataset follows its master.
class TDetailDataLink : public TDataLink {
 public:
  // The dataset that follows the master.
  virtual TDataSet* DetailDataSet() const { return nullptr; }
};

// The link a detail dataset keeps to its master's data source. `Fields()` are the master's
// fields named in FieldNames (";"-separated), resolved when the link becomes active.
// OnMasterChange runs when the master's record (or one of those fields) changed while the
// master is active; OnMasterDisable when the master closes or the link loses its fields.
class TMasterDataLink : public TDetailDataLink {
 public:
  explicit TMasterDataLink(TDataSet* detail) : detail_(detail) {}

  TDataSet* DetailDataSet() const override { return detail_; }
  const std::string& FieldNames() const { return field_names_; }
  void SetFieldNames(std::string names);
  const std::vector<TField*>& Fields() const { return fields_; }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;

 private:
  TDataSet* detail_;
  std::string field_names_;
  std::vector<TField*> fields_;
};

}  // namespace dorvik
