/*
 * Keeps mail data as plain files: contacts as vCards in a folder, messages in a Maildir. Contact
 * files pass through UnfoldedLines and ParseCardLine into ReadCards, and WriteContact lays its
 * fields out where ReadCards looks for them. ReadInbox gives each message the unique part of its
 * file name as id, FindMaildirMessage finds the file again by that name, and DeliverMessage adds
 * new ones. ParseMailDate also serves the header dates in mail_message.cpp, while ReadInbox relies
 * on ReadMessageSummary from there.
 */
#include "platform/office/mail_store.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "platform/office/mail_message.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::office {

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Exception("Cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so a write that fails only then, on a full disk for instance, is
  // still seen by the test below.
  out.close();
  if (!out) throw Exception("Cannot write " + path.string());
}

// The lines of `text` with their folding undone: a line that starts with a blank continues the
// one before (vCard drops the blank, RFC 5322 keeps it).
std::vector<std::string> UnfoldedLines(const std::string& text, bool keep_blank) {
  // With keep_blank false, "NOTE:ab" followed by " cd" gives "NOTE:abcd"; with true the blank
  // stays between. A continuation with nothing before it is kept as a line of its own.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!lines.empty() && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      lines.back() += keep_blank ? line : line.substr(1);
    } else {
      lines.push_back(line);
    }
  }
  return lines;
}

// ---- vCard --------------------------------------------------------------------------------------

// The components of a structured value, split at unescaped `separator`, escapes undone.
std::vector<std::string> VCardComponents(const std::string& value, char separator) {
  // Starts with one empty part, so the result is never empty and VCardText may take element 0.
  // "a\;b;c" split at ";" gives "a;b" and "c"; a backslash at the very end stays as it is.
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      char next = value[++i];
      parts.back() += next == 'n' || next == 'N' ? '\n' : next;
    } else if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// NUL stands in as a separator that text values do not normally contain, so the value stays whole
// and only its escapes are undone.
std::string VCardText(const std::string& value) { return VCardComponents(value, '\0')[0]; }

std::string Component(const std::vector<std::string>& parts, std::size_t index) {
  return index < parts.size() ? parts[index] : std::string();
}

std::string VCardEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else {
      // Left bare, a ";" inside a value would be taken by VCardComponents for the start of the
      // next component.
      if (c == '\\' || c == ',' || c == ';') out += '\\';
      out += c;
    }
  }
  return out;
}

struct CardLine {
  std::string name;    // upper case, group removed
  std::string params;  // upper case, ";"-joined
  std::string value;
};

// "item1.TEL;TYPE=work:tel:+49" gives the name TEL, the params ";TYPE=WORK" and the value
// "tel:+49". Only the part before the colon is put in upper case; a line without such a colon
// gives nullopt.
std::optional<CardLine> ParseCardLine(const std::string& line) {
  // The colon that ends the name and parameters is the first one outside a quoted parameter.
  bool quoted = false;
  std::size_t colon = std::string::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) {
      colon = i;
      break;
    }
  }
  if (colon == std::string::npos) return std::nullopt;
  std::string head = UpperCase(line.substr(0, colon));
  CardLine card;
  card.value = line.substr(colon + 1);
  std::size_t semicolon = head.find(';');
  card.name = head.substr(0, semicolon);
  if (semicolon != std::string::npos) card.params = head.substr(semicolon);
  if (std::size_t dot = card.name.find('.'); dot != std::string::npos) {
    card.name = card.name.substr(dot + 1);
  }
  return card;
}

// A substring search, so `type` must be in upper case like the params; "PREF" matches both
// TYPE=pref and PREF=1.
bool HasType(const std::string& params, const char* type) {
  return params.find(type) != std::string::npos;
}

// Works as a small state machine: `card` is set between BEGIN and END, and lines outside are
// skipped. A card reaches `contacts` at its END, so one cut off before that is dropped. The three
// flags say that a preferred entry has been taken, and start afresh with each card.
void ReadCards(const std::string& text, std::vector<TMailContact>& contacts) {
  std::optional<TMailContact> card;
  bool work_address = false, preferred_email = false, work_url = false;
  for (const std::string& line : UnfoldedLines(text, false)) {
    std::optional<CardLine> property = ParseCardLine(line);
    if (!property) continue;
    const std::string& name = property->name;
    const std::string& params = property->params;
    if (name == "BEGIN" && SameText(Trim(property->value), "VCARD")) {
      card.emplace();
      work_address = preferred_email = work_url = false;
      continue;
    }
    if (!card) continue;
    TMailContact& c = *card;
    if (name == "END") {
      contacts.push_back(c);
      card.reset();
    } else if (name == "ORG") {
      c.CompanyName = Component(VCardComponents(property->value, ';'), 0);
    } else if (name == "N") {
      // N holds family name, given name, additional names, prefixes and suffixes in that order;
      // index 3, the prefix, becomes Title.
      std::vector<std::string> parts = VCardComponents(property->value, ';');
      c.LastName = Component(parts, 0);
      c.FirstName = Component(parts, 1);
      c.Title = Component(parts, 3);
    } else if (name == "TITLE") {
      c.JobTitle = VCardText(property->value);
    } else if (name == "ADR") {
      // The work address, else the first one.
      const bool work = HasType(params, "WORK");
      // An entry marked as work replaces an earlier unmarked one and then stays: of home, work,
      // work the second is kept. URL and EMAIL below follow the same pattern, EMAIL with PREF in
      // place of WORK.
      if (work_address || (!work && !c.BusinessAddress.empty())) continue;
      work_address = work;
      std::vector<std::string> parts = VCardComponents(property->value, ';');
      std::string street;
      for (std::size_t i : {0u, 1u, 2u}) {
        const std::string line_text = Component(parts, i);
        if (line_text.empty()) continue;
        if (!street.empty()) street += "\n";
        street += line_text;
      }
      c.BusinessAddress = street;
      c.BusinessAddressCity = Component(parts, 3);
      c.BusinessAddressState = Component(parts, 4);
      c.BusinessAddressPostalCode = Component(parts, 5);
      c.BusinessAddressCountry = Component(parts, 6);
    } else if (name == "TEL") {
      std::string number = VCardText(property->value);
      if (number.rfind("tel:", 0) == 0) number = number.substr(4);
      std::string* target = nullptr;
      // Fax is tested first because a number marked "work,fax" would also pass as a work
      // telephone. A home fax, or a cell number without WORK or HOME, has no field here and is
      // left out; a number with no type counts as business.
      if (HasType(params, "FAX")) {
        if (!HasType(params, "HOME")) target = &c.BusinessFaxNumber;
      } else if (HasType(params, "HOME")) {
        target = &c.HomeTelephoneNumber;
      } else if (HasType(params, "WORK") || !HasType(params, "CELL")) {
        target = &c.BusinessTelephoneNumber;
      }
      // A field that is already filled keeps its number, so the first of several wins.
      if (target != nullptr && target->empty()) *target = number;
    } else if (name == "URL") {
      const bool work = HasType(params, "WORK");
      if (work_url || (!work && !c.BusinessHomePage.empty())) continue;
      work_url = work;
      c.BusinessHomePage = VCardText(property->value);
    } else if (name == "EMAIL") {
      const bool preferred = HasType(params, "PREF");
      if (preferred_email || (!preferred && !c.Email1Address.empty())) continue;
      preferred_email = preferred;
      c.Email1Address = VCardText(property->value);
    }
  }
}

// The first three letters decide, so "Sep" and "September" both give 9; 0 means no month.
int MonthNumber(const std::string& name) {
  static const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                  "jul", "aug", "sep", "oct", "nov", "dec"};
  const std::string lower = LowerCase(name.substr(0, 3));
  for (int i = 0; i < 12; ++i) {
    if (lower == kMonths[i]) return i + 1;
  }
  return 0;
}

// At most nine digits keep the value below 1,000,000,000, which fits a 32-bit int, so the sum
// cannot overflow. Signs and blanks are refused; after a refusal `value` may hold a partial
// number.
bool ParseInt(const std::string& text, int& value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

// ---- Contacts -----------------------------------------------------------------------------------

std::vector<TMailContact> ReadContacts(const std::string& folder) {
  std::error_code error;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.is_regular_file(error) && SameText(entry.path().extension().string(), ".vcf")) {
      files.push_back(entry.path());
    }
  }
  if (error) throw Exception("Cannot read the contacts folder " + folder + ": " + error.message());
  // The order of a directory listing is unspecified; sorting by path makes the contact order
  // repeatable.
  std::sort(files.begin(), files.end());
  std::vector<TMailContact> contacts;
  for (const fs::path& file : files) ReadCards(ReadFile(file), contacts);
  return contacts;
}

void WriteContact(const std::string& folder, const std::string& file_name, const TMailContact& c) {
  std::error_code error;
  // A failure is not reported here; if the folder is missing afterwards, WriteFile cannot open the
  // file and throws.
  fs::create_directories(folder, error);
  std::string card = "BEGIN:VCARD\r\nVERSION:4.0\r\n";
  auto line = [&card](const std::string& head, const std::string& value) {
    card += head + ":" + value + "\r\n";
  };
  const std::string full_name = Trim(c.FirstName + " " + c.LastName);
  // vCard requires FN, so a contact without a person's name uses the company's.
  line("FN", VCardEscaped(full_name.empty() ? c.CompanyName : full_name));
  // Title goes to the fourth component, where ReadCards looks for it: LastName L, FirstName F and
  // Title T give "L;F;;T;".
  line("N", VCardEscaped(c.LastName) + ";" + VCardEscaped(c.FirstName) + ";;" +
                VCardEscaped(c.Title) + ";");
  if (!c.CompanyName.empty()) line("ORG", VCardEscaped(c.CompanyName));
  if (!c.JobTitle.empty()) line("TITLE", VCardEscaped(c.JobTitle));
  if (!(c.BusinessAddress + c.BusinessAddressCity + c.BusinessAddressState +
        c.BusinessAddressPostalCode + c.BusinessAddressCountry)
           .empty()) {
    // The first two components stay empty and the address goes to the third with its line breaks
    // escaped, so ReadCards gets the same text back.
    line("ADR;TYPE=work", ";;" + VCardEscaped(c.BusinessAddress) + ";" +
                              VCardEscaped(c.BusinessAddressCity) + ";" +
                              VCardEscaped(c.BusinessAddressState) + ";" +
                              VCardEscaped(c.BusinessAddressPostalCode) + ";" +
                              VCardEscaped(c.BusinessAddressCountry));
  }
  if (!c.BusinessTelephoneNumber.empty()) {
    line("TEL;TYPE=work,voice", VCardEscaped(c.BusinessTelephoneNumber));
  }
  if (!c.BusinessFaxNumber.empty()) line("TEL;TYPE=work,fax", VCardEscaped(c.BusinessFaxNumber));
  if (!c.HomeTelephoneNumber.empty()) {
    line("TEL;TYPE=home,voice", VCardEscaped(c.HomeTelephoneNumber));
  }
  if (!c.BusinessHomePage.empty()) line("URL;TYPE=work", c.BusinessHomePage);
  if (!c.Email1Address.empty()) line("EMAIL;TYPE=work", VCardEscaped(c.Email1Address));
  card += "END:VCARD\r\n";
  WriteFile(fs::path(folder) / file_name, card);
}

// ---- Inbox --------------------------------------------------------------------------------------

bool IsMaildir(const std::string& folder) {
  // Both subfolders are needed, tmp is not. The error_code overloads turn a missing or unreadable
  // path into false instead of a throw.
  std::error_code error;
  return fs::is_directory(fs::path(folder) / "cur", error) &&
         fs::is_directory(fs::path(folder) / "new", error);
}

bool ParseMailDate(const std::string& text, TDateTime& local_time) {
  // [day-name ","] day month year hh:mm[:ss] zone
  std::string rest = text;
  if (std::size_t comma = rest.find(','); comma != std::string::npos) rest = rest.substr(comma + 1);
  if (std::size_t paren = rest.find('('); paren != std::string::npos) rest.resize(paren);
  std::istringstream in(rest);
  std::string day_text, month_text, year_text, time_text, zone;
  in >> day_text >> month_text >> year_text >> time_text >> zone;
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  const int month = MonthNumber(month_text);
  if (!ParseInt(day_text, day) || !ParseInt(year_text, year) || month == 0) return false;
  // Short years: 24 becomes 2024, 99 becomes 1999 and 104 becomes 2004; four-digit years stay.
  if (year < 50) {
    year += 2000;
  } else if (year < 1000) {
    year += 1900;
  }
  std::vector<std::string> clock = VCardComponents(time_text, ':');
  if (clock.size() < 2 || clock.size() > 3 || !ParseInt(clock[0], hour) ||
      !ParseInt(clock[1], minute) || (clock.size() == 3 && !ParseInt(clock[2], second))) {
    return false;
  }
  // Second 60 is let through for leap seconds and set to 59 below, since timegm would roll it over
  // into the next minute.
  if (hour > 23 || minute > 59 || second > 60 || day < 1 || day > 31) return false;
  int offset_minutes = 0;
  if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
    int hhmm = 0;
    if (!ParseInt(zone.substr(1), hhmm)) return false;
    // "-0330" gives 330, then 3 * 60 + 30 = 210, and the sign makes it -210 minutes.
    offset_minutes = (hhmm / 100) * 60 + hhmm % 100;
    if (zone[0] == '-') offset_minutes = -offset_minutes;
  } else if (!zone.empty()) {
    // The obsolete zone names: UT, GMT and the North American ones; others count as UTC.
    static const std::pair<const char*, int> kZones[] = {{"EST", -5}, {"EDT", -4}, {"CST", -6},
                                                         {"CDT", -5}, {"MST", -7}, {"MDT", -6},
                                                         {"PST", -8}, {"PDT", -7}};
    for (const auto& [name, hours] : kZones) {
      if (SameText(zone, name)) offset_minutes = hours * 60;
    }
  }
  std::tm utc{};
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  utc.tm_sec = std::min(second, 59);
  // The fields are the sender's clock, so taking the offset away gives UTC: 14:05 +0100 is 13:05
  // UTC, and 12:00 EST is 17:00. mktime would wrongly apply this machine's own zone here.
  const std::time_t seconds = timegm(&utc) - static_cast<std::time_t>(offset_minutes) * 60;
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return false;
  return TryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                           local.tm_min, local.tm_sec, 0, local_time);
}

std::vector<TMailMessage> ReadInbox(const std::string& folder) {
  if (!IsMaildir(folder)) throw Exception(folder + " is not a mail folder (Maildir)");
  struct File {
    std::string unique_name;
    fs::path path;
  };
  std::vector<File> files;
  std::error_code error;
  for (const char* sub : {"new", "cur"}) {
    for (const auto& entry : fs::directory_iterator(fs::path(folder) / sub, error)) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || name[0] == '.' || !entry.is_regular_file(error)) continue;
      // "17.a.host:2,S" gives the name "17.a.host"; the flags after the colon change as mail is
      // read, so they stay out of the id.
      files.push_back({name.substr(0, name.find(':')), entry.path()});
    }
  }
  // The two folders were listed one after the other; sorting merges them into one order that does
  // not depend on which of them holds a message.
  std::sort(files.begin(), files.end(),
            [](const File& a, const File& b) { return a.unique_name < b.unique_name; });
  std::vector<TMailMessage> messages;
  for (const File& file : files) {
    std::string text;
    try {
      text = ReadFile(file.path);
    } catch (const std::exception&) {
      continue;  // taken away by the mail program meanwhile
    }
    TMailMessage message;
    message.EntryID.assign(file.unique_name.begin(), file.unique_name.end());
    try {
      ReadMessageSummary(text, message);
    } catch (const EMailError&) {
      continue;  // no message at all
    }
    messages.push_back(std::move(message));
  }
  return messages;
}

std::string FindMaildirMessage(const std::string& folder, const std::string& unique_name) {
  // A slash would lead out of the two folders, and a colon begins the flags, which an id does not
  // carry.
  if (unique_name.empty() || unique_name.find_first_of("/:") != std::string::npos) return {};
  std::error_code error;
  for (const char* sub : {"new", "cur"}) {
    const fs::path exact = fs::path(folder) / sub / unique_name;
    if (fs::is_regular_file(exact, error)) return exact.string();
    // In cur/ the mail program adds ":2,<flags>" and changes the flags as it likes.
    for (const auto& entry : fs::directory_iterator(fs::path(folder) / sub, error)) {
      const std::string name = entry.path().filename().string();
      // The colon must follow directly: "17.a" finds "17.a:2,S" but not "17.ab:2,S".
      if (name.size() > unique_name.size() &&
          name.compare(0, unique_name.size(), unique_name) == 0 &&
          name[unique_name.size()] == ':' && entry.is_regular_file(error)) {
        return entry.path().string();
      }
    }
  }
  return {};
}

void DeliverMessage(const std::string& folder, const std::string& unique_name,
                    const std::string& text) {
  // A leading dot is refused because ReadInbox passes over such names, the other characters
  // because FindMaildirMessage accepts no name with them.
  if (unique_name.empty() || unique_name[0] == '.' ||
      unique_name.find_first_of("/:") != std::string::npos) {
    throw Exception("Not a message name: " + unique_name);
  }
  std::error_code error;
  for (const char* sub : {"tmp", "new", "cur"})
    fs::create_directories(fs::path(folder) / sub, error);
  // The message is written in tmp and renamed when complete, so a reader of new does not meet a
  // half-written file.
  const fs::path temporary = fs::path(folder) / "tmp" / unique_name;
  WriteFile(temporary, text);
  fs::rename(temporary, fs::path(folder) / "new" / unique_name, error);
  if (error) throw Exception("Cannot deliver " + unique_name + ": " + error.message());
}

}  // namespace dorvik::office
