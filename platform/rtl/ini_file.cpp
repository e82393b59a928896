/*
 * Keeps an INI text as a list of lines, each holding its raw text beside the name and value found
 * in it, so that an edit changes only the lines it concerns and ToText can put the others back.
 * Lookups find a section's range first and then a key inside it. TIniFile holds no document
 * between calls: a read loads and parses the file, and a write loads it, changes that copy and
 * hands it to Save, which replaces the file by a rename.
 */
#include "platform/rtl/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Strips tabs and control characters as well as spaces. The cast to unsigned keeps the bytes of
// UTF-8 letters, negative where char is signed, from counting as blanks. The result points into
// the caller's text.
std::string_view TrimView(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

[[noreturn]] void InvalidText(std::string_view what) {
  throw EConvertError("Invalid INI text: " + std::string(what));
}

}  // namespace

// ---------------------------------------------------------------- IniDocument

IniDocument IniDocument::Parse(std::string_view text) {
  IniDocument doc;
  // substr clips at the end, so a text shorter than the mark simply compares as different. Left in
  // place, the mark would hide a "[" that opens the first line.
  if (text.substr(0, kBom.size()) == kBom) {
    doc.bom_ = true;
    text.remove_prefix(kBom.size());
  }
  // The first break decides for the whole document; without one the default "\n" stays. The test
  // for first_break > 0 guards the look at the byte before it.
  const std::size_t first_break = text.find('\n');
  if (first_break != std::string_view::npos && first_break > 0 && text[first_break - 1] == '\r')
    doc.line_end_ = "\r\n";
  std::size_t start = 0;
  // A final break opens no further line: for "a\n" the first round finds end = 1 and sets start =
  // 2, which ends the loop.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    start = end + 1;

    Line line;
    line.text = std::string(raw);
    const std::string_view trimmed = TrimView(raw);
    const std::size_t close = trimmed.find(']');
    const std::size_t equals = trimmed.find('=');
    // Headers are tested first, so "[a=b]" is a section named "a=b". Text after the first "]" is
    // no part of the name but stays in line.text.
    if (!trimmed.empty() && trimmed[0] == '[' && close != std::string_view::npos) {
      line.kind = Line::Kind::kSection;
      line.name = std::string(TrimView(trimmed.substr(1, close - 1)));
    } else if (!trimmed.empty() && trimmed[0] != ';' && equals != std::string_view::npos &&
               !TrimView(trimmed.substr(0, equals)).empty()) {
      // The first "=" divides the line: "a = b=c" gives the key "a" with the value "b=c". A line
      // such as "=x" has no name and stays kOther.
      line.kind = Line::Kind::kKey;
      line.name = std::string(TrimView(trimmed.substr(0, equals)));
      line.value = std::string(TrimView(trimmed.substr(equals + 1)));
    }
    doc.lines_.push_back(std::move(line));
  }
  return doc;
}

std::string IniDocument::ToText() const {
  std::string out = bom_ ? std::string(kBom) : std::string();
  for (const Line& line : lines_) {
    out += line.text;
    out += line_end_;
  }
  return out;
}

bool IniDocument::FindSection(std::string_view section, std::size_t& header,
                              std::size_t& end) const {
  const std::string_view wanted = TrimView(section);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == Line::Kind::kSection && SameText(lines_[i].name, wanted)) {
      header = i;
      end = i + 1;
      while (end < lines_.size() && lines_[end].kind != Line::Kind::kSection) ++end;
      return true;
    }
  }
  return false;
}

// Looks only in the first section of that name. The pointer leads into lines_ and must not be used
// after lines are added or removed.
const IniDocument::Line* IniDocument::FindKey(std::string_view section,
                                              std::string_view key) const {
  std::size_t header, end;
  if (!FindSection(section, header, end)) return nullptr;
  const std::string_view wanted = TrimView(key);
  for (std::size_t i = header + 1; i < end; ++i)
    if (lines_[i].kind == Line::Kind::kKey && SameText(lines_[i].name, wanted)) return &lines_[i];
  return nullptr;
}

bool IniDocument::SectionExists(std::string_view section) const {
  std::size_t header, end;
  return FindSection(section, header, end);
}

bool IniDocument::ValueExists(std::string_view section, std::string_view key) const {
  return FindKey(section, key) != nullptr;
}

std::optional<std::string> IniDocument::Find(std::string_view section, std::string_view key) const {
  const Line* line = FindKey(section, key);
  if (line == nullptr) return std::nullopt;
  return line->value;
}

std::string IniDocument::ReadString(std::string_view section, std::string_view key,
                                    std::string_view fallback) const {
  const Line* line = FindKey(section, key);
  return line != nullptr ? line->value : std::string(fallback);
}

int IniDocument::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
  const Line* line = FindKey(section, key);
  return line != nullptr ? StrToIntDef(line->value, fallback) : fallback;
}

bool IniDocument::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

double IniDocument::ReadFloat(std::string_view section, std::string_view key, double fallback,
                              const FormatSettings& fs) const {
  const Line* line = FindKey(section, key);
  return line != nullptr ? StrToFloatDef(line->value, fallback, fs) : fallback;
}

void IniDocument::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
  const std::string_view s = TrimView(section), k = TrimView(key), v = TrimView(value);
  // The checks come before the first change to lines_, so a refused write leaves the document as
  // it was. Line breaks are looked for in the untrimmed text, so one at either end is refused too.
  if (HasLineBreak(section) || s.find(']') != std::string_view::npos)
    InvalidText("section name \"" + std::string(section) + "\"");
  // Parse could take a key starting with "[" for a header and would skip one starting with ";".
  // k.empty() has to be tested before k[0] is read.
  if (HasLineBreak(key) || k.empty() || k.find('=') != std::string_view::npos || k[0] == '[' ||
      k[0] == ';')
    InvalidText("key name \"" + std::string(key) + "\"");
  if (HasLineBreak(value)) InvalidText("value of \"" + std::string(key) + "\" holds a line break");

  std::size_t header, end;
  if (!FindSection(s, header, end)) {
    Line h;
    h.kind = Line::Kind::kSection;
    h.name = std::string(s);
    h.text = "[" + h.name + "]";
    lines_.push_back(std::move(h));
    // The new header is the last line and has an empty body, so the loop below does nothing and
    // the key lands right after it.
    header = lines_.size() - 1;
    end = lines_.size();
  }
  // Moves past each key seen, so blank lines and comments that close the section stay below the
  // new key. With [A], x=1, a blank line and [B], it goes from 1 to 2, and the key lands before
  // the blank line.
  std::size_t insert_at = header + 1;
  for (std::size_t i = header + 1; i < end; ++i) {
    Line& line = lines_[i];
    if (line.kind != Line::Kind::kKey) continue;
    if (SameText(line.name, k)) {
      line.value = std::string(v);
      // The stored name keeps the document's own spelling, while blanks around "=" go: writing 90
      // to "PORT" where the line is "Port = 80" gives "Port=90".
      line.text = line.name + "=" + line.value;
      return;
    }
    insert_at = i + 1;
  }
  Line line;
  line.kind = Line::Kind::kKey;
  line.name = std::string(k);
  line.value = std::string(v);
  line.text = line.name + "=" + line.value;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert_at), std::move(line));
}

void IniDocument::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, IntToStr(value));
}

void IniDocument::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void IniDocument::WriteFloat(std::string_view section, std::string_view key, double value,
                             const FormatSettings& fs) {
  WriteString(section, key, FloatToStr(value, fs));
}

std::vector<std::string> IniDocument::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  std::size_t header, end;
  if (!FindSection(section, header, end)) return keys;
  for (std::size_t i = header + 1; i < end; ++i)
    if (lines_[i].kind == Line::Kind::kKey) keys.push_back(lines_[i].name);
  return keys;
}

// Names are compared as FindSection compares them and the first spelling is kept, so a repeated
// section is listed once.
std::vector<std::string> IniDocument::ReadSections() const {
  std::vector<std::string> sections;
  for (const Line& line : lines_) {
    if (line.kind != Line::Kind::kSection) continue;
    bool seen = false;
    for (const std::string& s : sections) seen = seen || SameText(s, line.name);
    if (!seen) sections.push_back(line.name);
  }
  return sections;
}

std::vector<std::string> IniDocument::ReadSectionValues(std::string_view section) const {
  std::vector<std::string> values;
  std::size_t header, end;
  if (!FindSection(section, header, end)) return values;
  for (std::size_t i = header + 1; i < end; ++i)
    if (lines_[i].kind == Line::Kind::kKey)
      values.push_back(lines_[i].name + "=" + lines_[i].value);
  return values;
}

bool IniDocument::EraseSection(std::string_view section) {
  std::size_t header, end;
  if (!FindSection(section, header, end)) return false;
  // The range runs up to the next header, so comments and blank lines before that header go too.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header),
               lines_.begin() + static_cast<std::ptrdiff_t>(end));
  return true;
}

bool IniDocument::DeleteKey(std::string_view section, std::string_view key) {
  const Line* line = FindKey(section, key);
  if (line == nullptr) return false;
  lines_.erase(lines_.begin() + (line - lines_.data()));
  return true;
}

// ---------------------------------------------------------------- TIniFile

TIniFile::TIniFile(std::string file_name) : file_name_(std::move(file_name)) {}

IniDocument TIniFile::Load() const {
  std::ifstream in(file_name_, std::ios::binary);
  if (!in) return IniDocument();
  std::ostringstream text;
  text << in.rdbuf();
  return IniDocument::Parse(text.str());
}

void TIniFile::Save(const IniDocument& document) const {
  static std::atomic<unsigned> counter{0};
  // The temporary file lies beside the real one, since a rename is atomic only within one file
  // system. The process id keeps processes apart; the counter does the same for calls and threads
  // within one.
  const std::string temp = file_name_ + ".~" + std::to_string(::getpid()) + "." +
                           std::to_string(counter.fetch_add(1)) + ".tmp";
  const std::string text = document.ToText();
  // The new file keeps the old one's permissions: a settings file the user made private stays so.
  struct stat old_status {};
  const bool had_file = ::stat(file_name_.c_str(), &old_status) == 0;
  // O_EXCL makes open fail on a temporary file that already exists. fd is then negative, and the
  // block below, with its unlink, is passed over.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  if (ok) {
    std::size_t done = 0;
    // write may take fewer bytes than asked: if it takes 4096 of 10000, the next round offers the
    // 5904 left. A call interrupted by a signal is repeated; a result of 0 counts as failure, so
    // the loop cannot spin.
    while (ok && done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<std::size_t>(n);
    }
    // The mask drops the file type bits of st_mode. Unlike the mode given to open, this one is not
    // narrowed by the umask.
    if (ok && had_file) ok = ::fchmod(fd, old_status.st_mode & 07777) == 0;
    // Flushed before the rename so that a crash leaves the old or the new text, never a stub.
    if (ok) ok = ::fsync(fd) == 0;
    // An error reported only on closing still prevents the rename, so file_name_ keeps its old
    // text.
    if (::close(fd) != 0) ok = false;
    if (ok) ok = ::rename(temp.c_str(), file_name_.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
  }
  if (!ok) throw Exception("Unable to write to " + file_name_);
}

bool TIniFile::SectionExists(std::string_view section) const {
  return Load().SectionExists(section);
}
bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return Load().ValueExists(section, key);
}
std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view fallback) const {
  return Load().ReadString(section, key, fallback);
}
int TIniFile::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
  return Load().ReadInteger(section, key, fallback);
}
bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
  return Load().ReadBool(section, key, fallback);
}
double TIniFile::ReadFloat(std::string_view section, std::string_view key, double fallback,
                           const FormatSettings& fs) const {
  return Load().ReadFloat(section, key, fallback, fs);
}
std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  return Load().ReadSection(section);
}
std::vector<std::string> TIniFile::ReadSections() const { return Load().ReadSections(); }
std::vector<std::string> TIniFile::ReadSectionValues(std::string_view section) const {
  return Load().ReadSectionValues(section);
}

// A refused name or value throws out of doc.WriteString before Save is reached, so the file stays
// as it was.
void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  IniDocument doc = Load();
  doc.WriteString(section, key, value);
  Save(doc);
}
void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, IntToStr(value));
}
void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}
void TIniFile::WriteFloat(std::string_view section, std::string_view key, double value,
                          const FormatSettings& fs) {
  WriteString(section, key, FloatToStr(value, fs));
}
void TIniFile::EraseSection(std::string_view section) {
  IniDocument doc = Load();
  // Saved only when something was removed; otherwise the file is neither rewritten nor, if
  // missing, created.
  if (doc.EraseSection(section)) Save(doc);
}
void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  IniDocument doc = Load();
  if (doc.DeleteKey(section, key)) Save(doc);
}

}  // namespace dorvik
