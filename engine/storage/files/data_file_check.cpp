// The data header check of a table being opened, and the verification and repair of the header.

#include <functional>
#include <string>
#include <unordered_set>

#include "engine/base/collation.h"
#include "engine/base/errors.h"
#include "engine/base/text.h"
#include "engine/storage/files/data_file.h"
#include "engine/storage/files/data_file_internal.h"

namespace dorvik::marl {

using namespace data_format;

namespace {

std::string UpperName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string Trim(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return std::string(text.substr(first, last - first));
}

// The key under which two names count as the same: trimmed, compared without regard to case.
std::string NameKey(std::string_view name) { return UpperName(Trim(name)); }

// Data bytes behind the descriptors, as a count of whole records and a remainder.
struct FileShape {
  int64_t data_bytes;
  int64_t remainder;
  int32_t expected_next;
};

FileShape ShapeOf(int64_t file_size, int64_t data_start, uint16_t record_size) {
  FileShape shape{file_size - data_start, 0, 1};
  if (record_size == 0) return shape;
  if (shape.data_bytes > 0) shape.remainder = shape.data_bytes % record_size;
  // A file that ends inside its descriptors has no records.
  int64_t records = shape.data_bytes > 0 ? shape.data_bytes / record_size : 0;
  shape.expected_next = static_cast<int32_t>(std::min<int64_t>(records + 1, INT32_MAX));
  return shape;
}

// The checks of one field descriptor in a verification or repair of the data header, in the
// order their lines are logged: the name, the type and length, the value texts and the decimals.
// A repair mends the copy it is given.
class TFieldCheck {
 public:
  TFieldCheck(bool verify_only, const TValueTextCheck& is_valid_value,
              const std::function<void(const std::string&)>& report,
              const std::function<void(const std::string&)>& report_layout)
      : verify_only_(verify_only),
        ending_(verify_only ? " in table header" : " in table header, error fixed"),
        is_valid_value_(is_valid_value),
        report_(report),
        report_layout_(report_layout) {}

  const std::string& Ending() const { return ending_; }

  // The name checks look at the name as it was; each line shows it as it is by then.
  void CheckName(TFieldDesc& field, const std::string& number) {
    const std::string upper = UpperName(field.Name());
    const bool too_long = field.bytes[kFldName] > kFldNameMax;
    if (upper.empty()) {
      report_("Invalid field name (blank) for field # " + number + ending_);
      if (!verify_only_) {
        // Damaged numbers repeat (several fields numbered 0): a counter keeps the names apart.
        std::string repaired = "Repaired_Fld" + number;
        for (int k = 1; names_.count(NameKey(repaired)) != 0; ++k) {
          repaired = "Repaired_Fld" + number + "_" + std::to_string(k);
        }
        field.SetName(repaired);
      }
    } else {
      if (!IsIdentStartChar(upper[0])) {
        report_("Invalid field name (first character) for field " + field.Name() + ending_);
        if (!verify_only_) field.SetName("_" + field.Name());
      }
      if (too_long) {
        report_("Invalid field name (too long) for field " + field.Name() + ending_);
        if (!verify_only_) field.SetName(field.Name());
      }
      if (names_.count(NameKey(field.Name())) != 0) {
        report_("Invalid field name (duplicate) for field " + field.Name() + ending_);
        if (!verify_only_) field.SetName(DuplicateRepaired(field.Name(), number));
      }
    }
    names_.insert(NameKey(field.Name()));
  }

  void CheckTypeAndLength(TFieldDesc& field) {
    const std::string length = std::to_string(field.Length());
    if (field.Type() == 0) {
      report_layout_(
          "Invalid field data type (Unknown) for field " + field.Name() +
          (verify_only_ ? " in table header" : " in table header, error cannot be fixed"));
    }
    if (field_type::HasLength(field.Type())) {
      if (field.Length() == 0) {
        report_layout_("Invalid field length for field " + field.Name() + " in table header (" +
                       length + (verify_only_ ? ")" : "), error cannot be fixed"));
      } else if (field.Length() > field_type::kMaxLength) {
        report_layout_("Invalid field length for field " + field.Name() + " in table header (" +
                       length + (verify_only_ ? ")" : "), error fixed"));
        if (!verify_only_) {
          field.SetLength(field_type::kMaxLength);
          SetFieldPhysicalSize(field);
        }
      }
    } else if (field.Length() != 0) {
      report_layout_("Invalid field length for field " + field.Name() + ending_);
      if (!verify_only_) {
        field.SetLength(0);
        SetFieldPhysicalSize(field);
      }
    }
  }

  void CheckValueTexts(TFieldDesc& field) {
    if (!is_valid_value_(field.Default(), field.Type())) {
      report_("Invalid default value for field " + field.Name() + ending_);
      if (!verify_only_) field.SetDefault("");
    }
    if (!is_valid_value_(field.Minimum(), field.Type())) {
      report_("Invalid minimum value for field " + field.Name() + ending_);
      if (!verify_only_) field.SetMinimum("");
    }
    if (!is_valid_value_(field.Maximum(), field.Type())) {
      report_("Invalid maximum value for field " + field.Name() + ending_);
      if (!verify_only_) field.SetMaximum("");
    }
  }

  void CheckDecimals(TFieldDesc& field) {
    if (field.Decimals() != 0 && field.Type() != field_type::kBcd) {
      report_layout_("Invalid field decimals for field " + field.Name() + ending_);
      if (!verify_only_) {
        field.SetDecimals(0);
        SetFieldPhysicalDecimals(field);
      }
    }
  }

 private:
  // The field number goes in front of the name, itself behind an underscore so that the name
  // still starts as a name must; a further counter keeps it apart from the names before it
  // should the cut to 30 characters make it clash again.
  std::string DuplicateRepaired(const std::string& old_name, const std::string& number) const {
    std::string repaired = "_" + number + old_name;
    for (int k = 1; names_.count(NameKey(CutUtf8(repaired, kFldNameMax))) != 0; ++k) {
      repaired = "_" + number + "_" + std::to_string(k) + old_name;
    }
    return repaired;
  }

  const bool verify_only_;
  const std::string ending_;
  const TValueTextCheck& is_valid_value_;
  const std::function<void(const std::string&)>& report_;
  const std::function<void(const std::string&)>& report_layout_;
  std::unordered_set<std::string> names_;
};

}  // namespace

void TDataFile::CheckHeader(const TValueTextCheck& is_valid_value) {
  CheckVersion();
  if (header_.LanguageId() != 0 &&
      !IsLocaleInstalled(MakeLCID(header_.LanguageId(), header_.SortId()))) {
    RaiseTableFileError(MARL_CANNOTLOADLDDRV);
  }
  const int64_t data_start = DataStart(header_.FieldCount());
  int64_t running = kRecFirstField;
  std::unordered_set<std::string> names;
  std::unordered_set<uint16_t> numbers;
  StampFields();
  for (size_t i = 0; i < fields_.size(); ++i) {
    TFieldDesc& field = fields_[i];
    SetFieldPhysicalSize(field);
    SetFieldPhysicalDecimals(field);
    const std::string name = UpperName(field.Name());
    const bool bad = name.empty() || !IsIdentStartChar(name[0]) ||
                     field.bytes[kFldName] > kFldNameMax ||
                     !names.insert(NameKey(field.Name())).second ||
                     !numbers.insert(field.Number()).second || field.Type() == 0 ||
                     (field_type::HasLength(field.Type()) ? field.Length() > field_type::kMaxLength
                                                          : field.Length() != 0) ||
                     !is_valid_value(field.Default(), field.Type()) ||
                     !is_valid_value(field.Minimum(), field.Type()) ||
                     !is_valid_value(field.Maximum(), field.Type()) ||
                     (field.Decimals() != 0 && field.Type() != field_type::kBcd);
    if (bad) RaiseTableFileError(MARL_HEADERCORRUPT);
    if (field.IsAutoInc()) {
      if (field.Offset() != kRecId) RaiseTableFileError(MARL_HEADERCORRUPT);
    } else {
      if (field.Offset() != running) RaiseTableFileError(MARL_HEADERCORRUPT);
      running += field.PhysicalSize() + 1;
    }
    if (field.Number() != i + 1) RaiseTableFileError(MARL_HEADERCORRUPT);
  }
  if (header_.RecordSize() != running) RaiseTableFileError(MARL_HEADERCORRUPT);
  const FileShape shape = ShapeOf(GetSize(), data_start, header_.RecordSize());
  if (shape.data_bytes > 0 && (header_.RecordSize() == 0 || shape.remainder != 0)) {
    RaiseTableFileError(MARL_HEADERCORRUPT);
  }
  if (shape.expected_next != header_.NextRecordNo()) RaiseTableFileError(MARL_HEADERCORRUPT);
  if (header_.FreeSlotHead() < 0 || header_.FreeSlotHead() > PhysicalRecordCount()) {
    RaiseTableFileError(MARL_HEADERCORRUPT);
  }
}

bool TDataFile::VerifyRepairHeader(const TLogSink& log, bool verify_only,
                                   const TValueTextCheck& is_valid_value, bool* layout_sound) {
  bool sound = true;
  bool layout = true;
  const std::function<void(const std::string&)> report = [&](const std::string& line) {
    sound = false;
    if (log) log(line);
  };
  // A problem with where the fields lie.
  const std::function<void(const std::string&)> report_layout = [&](const std::string& line) {
    layout = false;
    report(line);
  };
  struct TTell {
    bool* out;
    const bool& layout;
    ~TTell() {
      if (out != nullptr) *out = layout;
    }
  } tell{layout_sound, layout};
  TFieldCheck check(verify_only, is_valid_value, report, report_layout);
  const std::string& ending = check.Ending();
  const std::string fixed = verify_only ? "" : ", error fixed";
  // A verification judges the file's records: the records it reads come from the file (or the
  // buffer, which holds the changes not written yet), never from copies kept of earlier reads.
  cache_.Clear();
  DropCachedRuns();

  const int64_t data_start = DataStart(header_.FieldCount());
  const uint16_t old_record_size = header_.RecordSize();
  int64_t running = kRecFirstField;
  int blob_fields = 0;
  StampFields();
  for (size_t i = 0; i < fields_.size(); ++i) {
    TFieldDesc field = fields_[i];
    SetFieldPhysicalSize(field);
    SetFieldPhysicalDecimals(field);
    const uint16_t position = static_cast<uint16_t>(i + 1);
    const std::string number = std::to_string(field.Number());
    check.CheckName(field, number);
    check.CheckTypeAndLength(field);
    check.CheckValueTexts(field);
    check.CheckDecimals(field);
    const int64_t expected_offset = field.IsAutoInc() ? kRecId : running;
    if (field.Offset() != expected_offset) {
      report_layout("Invalid field offset for field " + field.Name() + ending);
      if (!verify_only) field.SetOffset(static_cast<uint16_t>(expected_offset));
    }
    if (!field.IsAutoInc()) running += field.PhysicalSize() + 1;
    if (field.Number() != position) {
      report_layout("Invalid field number for field " + field.Name() + ending);
      if (!verify_only) field.SetNumber(position);
    }
    if (field.Type() == field_type::kBlob) ++blob_fields;
    if (verify_only) {
      // Only the derived sizes are taken over; verification changes nothing else.
      fields_[i].SetPhysicalSize(field.PhysicalSize());
      fields_[i].SetPhysicalDecimals(field.PhysicalDecimals());
    } else {
      fields_[i] = field;
    }
  }

  if (header_.RecordSize() != running) {
    report_layout("Invalid physical record length in table header" + fixed);
    if (!verify_only)
      header_.SetRecordSize(static_cast<uint16_t>(std::min<int64_t>(running, 65535)));
  }
  int64_t file_size = GetSize();
  FileShape shape = ShapeOf(file_size, data_start, header_.RecordSize());
  if (shape.data_bytes > 0 && (header_.RecordSize() == 0 || shape.remainder != 0)) {
    report_layout("Physical records not aligned on even record size boundaries" + fixed);
    if (!verify_only && shape.remainder != 0) {
      {
        FileSection section(*this);
        Seek(2, -shape.remainder);
        Write(nullptr, 0);
      }
      if (table_->ForceBufferFlush()) Flush();
      file_size -= shape.remainder;
      shape = ShapeOf(file_size, data_start, header_.RecordSize());
    }
  }
  if (header_.RecordSize() != 0 && shape.expected_next != header_.NextRecordNo()) {
    report("Physical record count not correct" + fixed);
    if (!verify_only) header_.SetNextRecordNo(shape.expected_next);
  }
  if (header_.FreeSlotHead() < 0 || header_.FreeSlotHead() > PhysicalRecordCount()) {
    report("Invalid next free record pointer" + fixed);
    if (!verify_only) header_.SetFreeSlotHead(0);
  }
  if (header_.BlobFieldCount() != blob_fields) {
    report("Invalid BLOB field count in table header" + fixed);
    if (!verify_only) header_.SetBlobFieldCount(static_cast<uint16_t>(blob_fields));
  }
  // Records buffered at the old length are not the file's records at the new one.
  if (header_.RecordSize() != old_record_size) ClearBuffers();
  if (!verify_only) {
    header_.SetFormatVersion(kFormatVersion);
    header_.SetFreeSlotHead(0);
    MarkHeaderChanged();
    field_defs_changed_ = true;
  }
  return sound;
}

}  // namespace dorvik::marl
