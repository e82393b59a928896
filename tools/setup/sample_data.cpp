/*
 * Fills an installation's tables with one linked set of sample records, placed in time around a
 * given day. FillSampleData builds a SampleFiller, whose Fill runs one step after another, and the
 * steps write their rows through RowWriter objects that open a table, insert and post, and close
 * it at the end of their scope. Record keys are an owner's name followed by a creation moment as a
 * number, so a later step can rebuild the key of an account or a project instead of looking it up.
 * Contact and employee keys are collected in two vectors, so the steps that read them must run
 * after Contacts and Employees. Random choices come from one generator with a fixed seed, which
 * makes the result repeatable for the same day. FirstFilledSampleTable is the separate check for
 * tables that already hold rows.
 */
#include "tools/setup/sample_data.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "engine/include/marl/table.h"
#include "platform/os/paths.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::setup {

namespace {

// Written to IPLocation by Stamps, and directly by the campaign rows, which set their stamps
// themselves.
constexpr char kIpLocation[] = "127.0.0.1Offline";
constexpr char kDeleted[] = "Deleted Record";
// The C++ standard fixes the output of std::mt19937 for a given seed, so the same day gives the
// same rows with each standard library. An added or removed draw shifts all the draws after it and
// so changes the later accounts and contacts.
constexpr uint32_t kSeed = 20040515;

// The tables the sample data fills, in the order it fills them.
constexpr std::array<std::string_view, 29> kFilledTables = {"Users",
                                                            "Regions",
                                                            "Employees",
                                                            "Accounts",
                                                            "Contacts",
                                                            "Picklist",
                                                            "ProductGroups",
                                                            "Products",
                                                            "Diary",
                                                            "ToDo",
                                                            "FieldDefs",
                                                            "CustomDefs",
                                                            "ddReportFieldNames",
                                                            "DDReportTables",
                                                            "TableDefs",
                                                            "Forecast",
                                                            "PlanForecast",
                                                            "PlanInfo",
                                                            "DisplayDefs",
                                                            "Opportunities",
                                                            "SmallProjects",
                                                            "VisitReport",
                                                            "EMailHistory",
                                                            "ActivityLog",
                                                            "Campaigns",
                                                            "CampaignDetails",
                                                            "ProjectActivities",
                                                            "Folders",
                                                            "Items"};

// Indexed by month number less one: month 3 takes entry 2, "Mar".
constexpr std::string_view kMonthAbbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The views point at string literals, so a Person can be copied freely and owns nothing.
struct Person {
  std::string_view first;
  std::string_view surname;
  // The joined name is also the first part of many record keys, so a change of its form changes
  // those keys too.
  std::string FullName() const { return std::string(first) + " " + std::string(surname); }
};

// The position is the user number used throughout. User 0 is the personal user whose plan,
// forecast, opportunities and visits are filled in, and user 3 gets the wider rights.
constexpr Person kUserPeople[kSampleUserCount] = {
    {"Anna", "Berg"}, {"Daniel", "Frost"}, {"Maria", "Lind"}, {"Tomas", "Holm"}};

// The user is an index into kUserPeople, not a name.
struct UserRegions {
  int user;
  std::string_view region;
};
// The rows of each user include the region that RegionOwner gives that user: North for 0, South
// for 1, East for 2, West for 3. User 3 has all four regions.
constexpr UserRegions kRegionRows[kSampleRegionRowCount] = {
    {0, "North"}, {0, "South"}, {1, "South"}, {1, "East"}, {2, "East"},
    {2, "West"},  {3, "North"}, {3, "South"}, {3, "East"}, {3, "West"}};

// Pick takes one draw modulo the length of the list. A new entry therefore deals this column anew,
// but leaves the other columns as they were, since the number of draws stays the same.
constexpr std::string_view kCities[] = {
    "Leeds", "York",    "Bristol", "Norwich", "Exeter",  "Lincoln",   "Durham",    "Carlisle",
    "Bath",  "Chester", "Ipswich", "Derby",   "Reading", "Worcester", "Lancaster", "Hereford"};
constexpr std::string_view kStreets[] = {"High Street",   "Mill Lane",    "Station Road",
                                         "Church Road",   "Park Avenue",  "Queen Street",
                                         "Bridge Street", "Victoria Road"};
// Used for the drawn account values and for the pick list alike, so an account's market is one the
// pick list offers. The same holds for the statuses, salutations, job titles and departments.
constexpr std::string_view kMarkets[] = {"Manufacturing", "Retail",  "Education",
                                         "Healthcare",    "Finance", "Logistics"};
constexpr std::string_view kStatuses[] = {"Prospect", "Customer", "Former Customer"};
constexpr std::string_view kFirstNames[] = {
    "Alice", "Ben",  "Clare", "David",  "Emma",  "Frank", "Grace", "Harry", "Isla", "Jack",
    "Kate",  "Liam", "Megan", "Nathan", "Olive", "Paul",  "Rosa",  "Simon", "Tara", "Victor"};
constexpr std::string_view kSurnames[] = {
    "Archer", "Baker",  "Carter", "Dawson", "Ellis", "Fisher", "Gibson",  "Harper",
    "Irving", "Jarvis", "Knight", "Lawson", "Mason", "Newton", "Osborne", "Porter",
    "Quinn",  "Reeves", "Shaw",   "Turner", "Walsh", "Young"};
constexpr std::string_view kSalutations[] = {"Mr", "Mrs", "Ms", "Dr"};
// The first names of kFirstNames that are women's: their salutation is never "Mr", the men's
// never "Mrs" or "Ms".
constexpr std::string_view kWomensNames[] = {"Alice", "Clare", "Emma",  "Grace", "Isla",
                                             "Kate",  "Megan", "Olive", "Rosa",  "Tara"};

// Corrects a salutation already drawn instead of drawing again, so that each contact uses the same
// number of draws whatever the name. "Alice" with "Mr" becomes "Ms", "Ben" with "Mrs" becomes
// "Mr", and "Dr" stays for both.
std::string_view SalutationFor(std::string_view first_name, std::string_view drawn) {
  const bool woman = std::find(std::begin(kWomensNames), std::end(kWomensNames), first_name) !=
                     std::end(kWomensNames);
  if (woman && drawn == "Mr") return "Ms";
  if (!woman && (drawn == "Mrs" || drawn == "Ms")) return "Mr";
  return drawn;
}
// The first title has a fixed role: Contacts gives it to the first contact of each account, and
// Projects writes it for that same contact in the project team. Another title in first place
// changes both together.
constexpr std::string_view kJobTitles[] = {"Managing Director", "Finance Director",
                                           "Purchasing Manager", "IT Manager", "Office Manager"};
constexpr std::string_view kDepartments[] = {"Finance", "Purchasing", "IT", "Operations", "Sales"};

// One pick list of one screen; each of its values becomes a row of its own in Picklist.
struct PickList {
  std::string_view screen;
  std::string_view list;
  std::vector<std::string_view> values;
};

// Built once, on the first call, and shared afterwards. The order of lists and values matters,
// because Picklists gives each value the next minute as part of its key.
const std::vector<PickList>& PickLists() {
  static const std::vector<PickList> lists = {
      {"Accounts", "pckRegion", {"North", "South", "East", "West"}},
      {"Accounts", "pckCountry", {"England", "Scotland", "Wales", "Northern Ireland", "Ireland"}},
      {"Accounts", "pckMarket", {std::begin(kMarkets), std::end(kMarkets)}},
      {"Accounts", "pckStatus", {std::begin(kStatuses), std::end(kStatuses)}},
      {"Accounts", "pckInActiveReason", {"Closed Down", "Merged", "No Longer Trading"}},
      {"Contacts", "pckSalutation", {std::begin(kSalutations), std::end(kSalutations)}},
      {"Contacts", "pckJobTitle", {std::begin(kJobTitles), std::end(kJobTitles)}},
      {"Contacts", "pckDepartment", {std::begin(kDepartments), std::end(kDepartments)}},
      {"Contacts", "pckContactGrade", {"A", "B", "C"}},
      {"Contacts", "pckInterest", {"Golf", "Sailing", "Football", "Theatre"}},
      {"Contacts", "pckCompetitorInfo", {"Corvane Systems", "Halden Data", "Pelling & Co"}},
      {"Contacts", "pckAlignment", {"Strong", "Neutral", "Weak"}},
  };
  return lists;
}

// An employee who is not a user; users become employees too, but with a common job title and
// department.
struct Employee {
  Person person;
  std::string_view job_title;
  std::string_view department;
  std::string_view office;
};

// Other steps refer to these by position: 0 and 3 are the technical support contacts of accounts,
// 1 the internal sales contact, 2 the global account manager. Projects also adds the position to
// kSampleUserCount to find the employee's key, so new people belong at the end.
constexpr Employee kOtherEmployees[] = {
    {{"Lena", "Dahl"}, "Technical Support Engineer", "Support", "North"},
    {{"Oskar", "Nyberg"}, "Internal Sales Executive", "Sales", "South"},
    {{"Petra", "Sand"}, "Global Account Manager", "Sales", "Head Office"},
    {{"Rolf", "Ek"}, "Technical Support Engineer", "Support", "West"},
};

// The cost is in whole pounds, so each user of it must scale: times 100 for pence, times 10000 for
// the raw value of a Currency.
struct Product {
  std::string_view part_no;
  std::string_view group;
  std::string_view description;
  int64_t unit_cost;  // whole pounds
  std::string_view type;
};

// Quotations, plan lines, forecast items, opportunities and small projects name a product by its
// position here, and Projects steps through the list. A new order would give them other products
// and prices.
constexpr Product kProducts[kSampleProductCount] = {
    {"HW-100", "Hardware", "Desktop Workstation", 899, "Hardware"},
    {"HW-110", "Hardware", "Notebook Computer", 1199, "Hardware"},
    {"HW-120", "Hardware", "Laser Printer", 349, "Hardware"},
    {"HW-130", "Hardware", "Network Switch 24 Port", 279, "Hardware"},
    {"SW-200", "Software", "Office Suite Licence", 249, "Licence"},
    {"SW-210", "Software", "Accounts Package Licence", 795, "Licence"},
    {"SW-220", "Software", "Backup Software Licence", 129, "Licence"},
    {"SW-230", "Software", "Antivirus Subscription", 39, "Subscription"},
    {"SV-300", "Services", "Installation Day", 450, "Service"},
    {"SV-310", "Services", "Training Day", 520, "Service"},
    {"SV-320", "Services", "Annual Support Contract", 1500, "Service"},
    {"SV-330", "Services", "Data Migration", 980, "Service"},
};

// A date-time number as the key rule writes it: general format, '.' as the decimal point.
std::string DateTimeNumber(TDateTime moment) {
  // The invariant settings keep the keys independent of the machine's locale. With a decimal comma
  // in one place and a point in another, the same moment would give two different keys, and
  // rebuilt keys would no longer match the stored ones.
  return FloatToStr(moment, InvariantFormatSettings());
}

// A date-time counts days, with the time of day as the fraction, so 09:00 adds 540 / 1440 = 0.375.
// The day must be at midnight for the hour to come out right. Minutes above 59 simply carry into
// the next hour.
TDateTime At(TDateTime day, int day_offset, int hour, int minute) {
  return day + day_offset + (hour * 60 + minute) / 1440.0;
}

// Typed values for a row; an overload for each kind the sample data writes.
struct When {
  // The wrapper is what selects SetAsDateTime in Put; a bare double would go to SetAsFloat.
  TDateTime value;
};

// Holds one table open for as long as the object lives. A row is written as Insert, then the Put
// calls, then Post, and the Put calls act on the row that is current in the table.
class RowWriter {
 public:
  // The folder must already end with a path delimiter, since the table name is appended directly;
  // SampleFiller's constructor sees to that.
  RowWriter(const std::string& folder, std::string_view table) {
    table_.SetTableName(folder + std::string(table));
    table_.Open();
  }
  // Only closes the table. Posting stays with the caller, so each Insert needs its Post before the
  // writer goes out of scope.
  ~RowWriter() { table_.Close(); }

  void Insert() { table_.Insert(); }
  void Post() { table_.Post(); }
  // This overload is needed for string literals. Without it a literal would pick the bool
  // overload, because pointer to bool is a standard conversion and ranks above the conversion to a
  // string class.
  void Put(const char* field, const char* value) { table_.FieldByName(field).SetAsString(value); }
  void Put(const char* field, std::string_view value) {
    table_.FieldByName(field).SetAsString(value);
  }
  void Put(const char* field, const std::string& value) {
    table_.FieldByName(field).SetAsString(value);
  }
  // The number overloads take int, bool and double only, so a 64-bit or unsigned value matches
  // none of them exactly and the call is ambiguous. That is why callers cast sizes and random
  // numbers first.
  void Put(const char* field, int value) { table_.FieldByName(field).SetAsInteger(value); }
  void Put(const char* field, bool value) { table_.FieldByName(field).SetAsBoolean(value); }
  void Put(const char* field, double value) { table_.FieldByName(field).SetAsFloat(value); }
  void Put(const char* field, Currency value) { table_.FieldByName(field).SetAsCurrency(value); }
  void Put(const char* field, When value) { table_.FieldByName(field).SetAsDateTime(value.value); }

  // The record stamps every row of the server tables carries.
  void Stamps(TDateTime inserted, bool deleted = false) {
    // A new row counts as last updated when it was inserted, so both stamps get the same moment.
    Put("Insert_Date", When{inserted});
    Put("Update_Date", When{inserted});
    Put("IPLocation", kIpLocation);
    // A deleted record stays in its table as a full row and differs only by this mark; for other
    // rows the field is not touched here.
    if (deleted) Put("RecordState", kDeleted);
  }
  // Every change stamp <Field>OU_D of a new row is its creation moment.
  void ChangeStamps(TDateTime inserted) {
    // Finds the stamp fields by the end of their names, so the callers need no list of them for
    // each table. A field called StatusOU_D has 10 characters and is compared from position 6. The
    // length test keeps the start position from going below zero and leaves out a field called
    // just OU_D.
    for (int i = 0; i < table_.Fields().Count(); ++i) {
      TField& field = table_.Fields()[i];
      const std::string& name = field.FieldName();
      if (name.size() > 4 && name.compare(name.size() - 4, 4, "OU_D") == 0) {
        field.SetAsDateTime(inserted);
      }
    }
  }

  // Gives access to what the writer does not wrap: reading a field back after Post, or editing a
  // row that exists.
  marl::TMarlTable& Table() { return table_; }

 private:
  marl::TMarlTable table_;
};

// Carries the state that the steps share: the folder, the day, the generator, and the contact and
// employee keys that earlier steps leave for later ones.
class SampleFiller {
 public:
  // The time of day is cut off the given day, so that the offsets and hours passed to At count
  // from midnight and two runs on the same day produce the same keys.
  SampleFiller(std::string folder, TDateTime day)
      : folder_(IncludeTrailingPathDelimiter(folder)), day_(std::floor(day)), random_(kSeed) {}

  // The order carries dependencies. Employees must come before Projects, which reads
  // employee_ids_, and Contacts before each step that reads first_contacts_, from Quotations on.
  // Accounts and Contacts are the only steps that draw random numbers, so swapping those two would
  // change both. Projects comes before InTrayActivities, which adds activities to the first
  // project.
  void Fill() {
    Users();
    Regions();
    Employees();
    Accounts();
    Contacts();
    Picklists();
    Products();
    Diary();
    ToDo();
    FieldDefs();
    CustomDefs();
    DisplayDefs();
    Currencies();
    Quotations();
    Projects();
    SalesPlan();
    Forecast();
    ForecastTexts();
    SearchCategories();
    ReportDictionary();
    Opportunities();
    SmallProjects();
    VisitReports();
    Correspondence();
    InTrayActivities();
    ExplorerReport();
  }

 private:
  // Takes an index into kUserPeople without checking it; valid values are 0 to kSampleUserCount -
  // 1.
  static std::string UserName(int user) { return kUserPeople[user].FullName(); }

  template <size_t N>
  std::string_view Pick(const std::string_view (&values)[N]) {
    // The plain remainder is used instead of a standard distribution, whose results may differ
    // between libraries. For a list of 4, a draw of 10 gives entry 2.
    return values[random_() % N];
  }

  // The owner of a region: North Anna Berg, South Daniel Frost, East Maria Lind, West Tomas Holm.
  static int RegionOwner(int region) { return region; }

  void Users() {
    RowWriter users(folder_, "Users");
    // Rows are written in user order; the full name serves both as UserName and as FullName.
    for (int user = 0; user < kSampleUserCount; ++user) {
      users.Insert();
      users.Put("UserName", UserName(user));
      users.Put("FirstName", kUserPeople[user].first);
      users.Put("Surname", kUserPeople[user].surname);
      // All the sample users share one password constant.
      users.Put("Password", kSamplePassword);
      users.Put("FullName", UserName(user));
      users.Put("RestrictedRights", false);
      // Only user 3 may edit key accounts and see all forecasts, so both kinds of user can be
      // tried out.
      users.Put("KeyAccountEditing", user == 3);
      users.Put("AllForecastAccess", user == 3);
      users.Put("OnlineReporting", true);
      users.Put("DeleteToDoHistory", false);
      users.Put("ClientConfiguration", "Default");
      users.Post();
    }
  }

  void Regions() {
    RowWriter regions(folder_, "Regions");
    // One row for each pair of user and region, so a user with two regions has two rows.
    for (const UserRegions& row : kRegionRows) {
      regions.Insert();
      regions.Put("UserName", UserName(row.user));
      regions.Put("Region", row.region);
      regions.Post();
    }
  }

  void Employees() {
    RowWriter employees(folder_, "Employees");
    // The first employee is created at 08:00, 120 days before the day, and each further one a
    // minute later.
    const TDateTime created = At(day_, -120, 8, 0);
    // Writes one employee, user or not. The number n sets the creation minute and the last digits
    // of both phone numbers, so it must differ for each call.
    auto add = [&](const Person& person, std::string_view job, std::string_view department,
                   std::string_view office, int n) {
      const TDateTime moment = created + n / 1440.0;
      employees.Insert();
      // This key joins first name and surname without a space, unlike the keys that start with
      // UserName: "AnnaBerg" here, "Anna Berg" there.
      employees.Put("EmployeeID", std::string(person.first) + std::string(person.surname) +
                                      DateTimeNumber(moment));
      employees.Put("FirstName", person.first);
      employees.Put("Surname", person.surname);
      employees.Put("JobTitle", job);
      employees.Put("Department", department);
      employees.Put("OfficeLocation", office);
      // Starting at 100 keeps the ending at three digits: employee 0 gets 01632 960100, employee 7
      // gets 01632 960107.
      employees.Put("DirectDial", "01632 960" + std::to_string(100 + n));
      employees.Put("Mobile", "07700 900" + std::to_string(100 + n));
      employees.Put("EMail",
                    LowerCase(std::string(person.first) + "." + std::string(person.surname)) +
                        "@dorvik-sales.example");
      employees.Put("FullName", person.FullName());
      employees.Stamps(moment);
      employees.Post();
      // The key is read back from the table rather than built a second time, so that Projects
      // refers to the employee by the value the row holds. The entry's position equals n.
      employee_ids_.push_back(employees.Table().FieldByName("EmployeeID").AsString());
    };
    int n = 0;
    // n runs on through both loops. The users take the first kSampleUserCount places and the other
    // employees follow, which is the offset Projects relies on.
    for (int user = 0; user < kSampleUserCount; ++user, ++n) {
      add(kUserPeople[user], "Sales Executive", "Sales", kSampleRegions[RegionOwner(user)], n);
    }
    for (const Employee& employee : kOtherEmployees) {
      add(employee.person, employee.job_title, employee.department, employee.office, n++);
    }
  }

  // Rebuilds an account's key from its number alone, so other tables can refer to the account
  // without a lookup. Account numbers start at 1. For account 5, (5 - 1) % 4 = 0 gives Anna Berg,
  // and with a day number of 38000 the creation moment is 37905.375, so the key is "Anna
  // Berg37905.375".
  std::string AccountNo(int account) const {
    const int owner = RegionOwner((account - 1) % 4);
    return UserName(owner) + DateTimeNumber(AccountCreated(account));
  }
  // Accounts are created one day apart at 09:00: account 1 is 99 days before the day, account 2 is
  // 98. A change here changes the account keys in every table that holds them, and the contact
  // keys with them.
  TDateTime AccountCreated(int account) const { return At(day_, -100 + account, 9, 0); }

  // Makes a web domain of a company name by dropping the spaces and lowering the letters: "Corvane
  // Systems" gives "corvanesystems.example". Other characters pass through as they are.
  static std::string Domain(std::string_view name) {
    std::string domain;
    for (char c : name) {
      // std::tolower is defined only for values of an unsigned char and EOF, hence the cast for
      // characters that a signed char would hold as negative.
      if (c != ' ') domain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return domain + ".example";
  }

  void Accounts() {
    RowWriter accounts(folder_, "Accounts");
    for (int account = 1; account <= kSampleAccountCount; ++account) {
      const std::string_view name = kSampleAccountNames[account - 1];
      // Regions go round in fours: accounts 1, 5 and 9 share the first region, 2, 6 and 10 the
      // second. Other steps repeat this formula, or add 4 to an account number, to stay with the
      // same owner.
      const int region = (account - 1) % 4;
      const TDateTime created = AccountCreated(account);
      // Accounts 2 and 3 belong to account 1, which is their master account below; the rest are
      // masters of their own.
      const bool subsidiary = account == 2 || account == 3;
      accounts.Insert();
      accounts.ChangeStamps(created);
      accounts.Put("AccountNo", AccountNo(account));
      accounts.Put("AccountName", name);
      // One draw a statement: the order of a draw's operands would be the compiler's choice.
      const int house = static_cast<int>(1 + random_() % 180);
      // The street is the second draw of the row. City, market, status, employees and turnover
      // follow in that order, seven draws for each account.
      accounts.Put("Address1", std::to_string(house) + " " + std::string(Pick(kStreets)));
      accounts.Put("City", Pick(kCities));
      accounts.Put("Country", "England");
      // Derived from the account number without a draw: account 9 gives 1 + 0 and 9, "ZZ1 9AB";
      // account 10 gives 1 + 1 and 0, "ZZ2 0AB".
      accounts.Put("Postcode", "ZZ" + std::to_string(1 + account % 9) + " " +
                                   std::to_string(account % 10) + "AB");
      accounts.Put("Region", kSampleRegions[region]);
      // Contacts builds the same number from the same formula, so that a contact shows the
      // switchboard of its account.
      accounts.Put("SwitchBoard", "01632 960" + std::to_string(200 + account));
      accounts.Put("Fax", "01632 960" + std::to_string(300 + account));
      accounts.Put("WebAddress", "www." + Domain(name));
      accounts.Put("DorvikName", UserName(RegionOwner(region)));
      accounts.Put("IntSalesContactName", kOtherEmployees[1].person.FullName());
      // Even accounts get Lena Dahl (entry 0), odd ones Rolf Ek (entry 3).
      accounts.Put("TechSupportContactName",
                   kOtherEmployees[account % 2 == 0 ? 0 : 3].person.FullName());
      accounts.Put("TechSupportContactEMail", "support@dorvik-sales.example");
      // True for accounts 1, 8, 15 and so on. These accounts carry all three flags and the global
      // account manager together.
      const bool strategic = account % 7 == 1;
      accounts.Put("GlobalAccountYN", strategic);
      accounts.Put("StrategicAccountYN", strategic);
      accounts.Put("GlobalDorvikYN", strategic);
      if (strategic) {
        accounts.Put("GlobalDorvikName", kOtherEmployees[2].person.FullName());
        // Must equal the address that Employees builds for kOtherEmployees[2], whose name is
        // written just above.
        accounts.Put("GlobalDorvikEMail", "petra.sand@dorvik-sales.example");
      }
      accounts.Put("Market", Pick(kMarkets));
      accounts.Put("Status", Pick(kStatuses));
      // The remainder lies between 0 and 989, so the number of employees lies between 10 and 999.
      accounts.Put("TotalEmployees", static_cast<int>(10 + random_() % 990));
      // Stored as text, from "1 million" to "40 million".
      accounts.Put("AnnualTurnover", std::to_string(1 + random_() % 40) + " million");
      accounts.Put("DateCreated", When{std::floor(created)});
      accounts.Put("MasterAccountYN", !subsidiary);
      accounts.Put("SubsidaryYN", subsidiary);
      // A subsidiary names account 1 as its master and every other account names itself, so the
      // master fields are filled in either case. Name and number must be chosen by the same test.
      accounts.Put("MasterAccountName", subsidiary ? kSampleAccountNames[0] : name);
      accounts.Put("MasterAccountNo", subsidiary ? AccountNo(1) : AccountNo(account));
      accounts.Put("InActive", account == kSampleInActiveAccount);
      // The reason is one of the values on the pckInActiveReason list.
      if (account == kSampleInActiveAccount) accounts.Put("InActiveReason", "Closed Down");
      // The deleted account is filled in like the others, and its contacts get the same mark in
      // Contacts.
      accounts.Stamps(created, account == kSampleDeletedAccount);
      accounts.Post();
    }
  }

  void Contacts() {
    RowWriter contacts(folder_, "Contacts");
    for (int account = 1; account <= kSampleAccountCount; ++account) {
      const std::string_view account_name = kSampleAccountNames[account - 1];
      const int owner = RegionOwner((account - 1) % 4);
      for (int j = 0; j < kSampleContactsPerAccount; ++j) {
        // Contacts follow their account by one minute each: 09:01 for the first, 09:02 for the
        // second. The key uses the same owner name as the account's key, and the minutes keep the
        // keys apart.
        const TDateTime created = AccountCreated(account) + (j + 1) / 1440.0;
        // The names are drawn in statements of their own, first name before surname, because both
        // are needed several times below and the order of draws must stay fixed.
        const std::string first(Pick(kFirstNames));
        const std::string surname(Pick(kSurnames));
        contacts.Insert();
        contacts.ChangeStamps(created);
        contacts.Put("ContactNo", UserName(owner) + DateTimeNumber(created));
        contacts.Put("AccountNo", AccountNo(account));
        contacts.Put("AccountName", account_name);
        contacts.Put("FirstName", first);
        contacts.Put("Surname", surname);
        contacts.Put("FullName", first + " " + surname);
        contacts.Put("Salutation", SalutationFor(first, Pick(kSalutations)));
        // The first contact takes the fixed title without a draw, so it uses one draw fewer than
        // the other contacts of the account.
        contacts.Put("JobTitle", j == 0 ? kJobTitles[0] : Pick(kJobTitles));
        contacts.Put("Department", Pick(kDepartments));
        contacts.Put("SwitchBoard", "01632 960" + std::to_string(200 + account));
        // Two numbers are set aside for each account: account 1 has 102 and 103, account 2 has 104
        // and 105. The numbers stay unique only while j is 0 or 1.
        contacts.Put("DirectDial", "01632 961" + std::to_string(100 + account * 2 + j));
        contacts.Put("Mobile", "07700 900" + std::to_string(300 + account * 2 + j));
        contacts.Put("EMail", LowerCase(first + "." + surname) + "@" + Domain(account_name));
        contacts.Put("ContactGrade", j == 0 ? "A" : "B");
        contacts.Put("InActive", false);
        contacts.Stamps(created, account == kSampleDeletedAccount);
        contacts.Post();
        // One entry is added for each account, the deleted one included, so that account n is
        // always found at position n - 1. Leaving out an account would shift the contacts of all
        // the accounts after it.
        if (j == 0)
          first_contacts_.push_back(
              {UserName(owner) + DateTimeNumber(created), first + " " + surname});
      }
    }
  }

  void FieldDefs() {
    RowWriter defs(folder_, "FieldDefs");
    // The fixed fields come first, all visible and all of type String; the custom fields then
    // follow with the visibility and type of their own definitions.
    for (const SampleFieldDef& def : kSampleAccountSearchFields) {
      defs.Insert();
      defs.Put("TableName", "Accounts");
      defs.Put("FieldName", def.field_name);
      defs.Put("FieldCaption", def.caption);
      defs.Put("Visible", true);
      defs.Put("FieldType", "String");
      // The cast picks the SetAsFloat overload for the length, here and for the custom fields
      // below.
      defs.Put("FieldLength", static_cast<double>(def.size));
      defs.Post();
    }
    for (const SampleCustomField& custom : kSampleCustomFields) {
      defs.Insert();
      defs.Put("TableName", "Accounts");
      defs.Put("FieldName", custom.field_name);
      defs.Put("FieldCaption", custom.caption);
      defs.Put("Visible", custom.visible);
      defs.Put("FieldType", custom.field_type);
      defs.Put("FieldLength", static_cast<double>(custom.size));
      defs.Post();
    }
  }

  void CustomDefs() {
    RowWriter defs(folder_, "CustomDefs");
    // The same array feeds FieldDefs, CustomDefs and the report dictionary, which keeps captions
    // and visibility the same in all three.
    for (const SampleCustomField& custom : kSampleCustomFields) {
      defs.Insert();
      defs.Put("TableName", "Accounts");
      defs.Put("FieldName", custom.field_name);
      defs.Put("FieldCaption", custom.caption);
      defs.Put("Visible", custom.visible);
      defs.Post();
    }
    // This step adds only the custom fields of accounts to the dictionary; ReportDictionary
    // appends the standard fields to the same table later.
    RowWriter dictionary(folder_, "ddReportFieldNames");
    for (const SampleCustomField& custom : kSampleCustomFields) {
      dictionary.Insert();
      dictionary.Put("TableName", "Accounts");
      dictionary.Put("FieldName", custom.field_name);
      dictionary.Put("FieldAlias", custom.caption);
      dictionary.Put("DataType", custom.field_type);
      // A hidden custom field is still listed, but a report can neither select, search nor sort by
      // it.
      dictionary.Put("Selectable", custom.visible);
      dictionary.Put("Searchable", custom.visible);
      dictionary.Put("Sortable", custom.visible);
      dictionary.Put("AutoSearch", false);
      dictionary.Put("Mandatory", false);
      dictionary.Post();
    }
  }

  void DisplayDefs() {
    RowWriter defs(folder_, "DisplayDefs");
    int row = 0;
    // Writes one row and numbers it. The counter is captured by reference and runs on across all
    // modules, so the ids do not start again with each module.
    auto put = [&](std::string_view module, std::string_view field, std::string_view caption) {
      char id[32];
      // Counted up before use, so the first id is "Default001". The width of three is a minimum:
      // row 1000 would give "Default1000", which still fits the buffer.
      std::snprintf(id, sizeof id, "Default%03d", ++row);
      defs.Insert();
      defs.Put("ConfigID", id);
      defs.Put("ConfigurationName", "Default");
      defs.Put("ModuleName", module);
      defs.Put("ModuleVisible", true);
      defs.Put("FieldName", field);
      defs.Put("FieldCaption", caption);
      // A row without a field describes the module as a whole, so it gets no field state.
      if (!field.empty()) defs.Put("FieldState", "Enabled");
      defs.Post();
    };
    for (std::string_view module : kSampleDisplayModules) {
      if (module == "Accounts") {
        for (const SampleDisplayField& f : kSampleAccountDisplayFields) {
          put(module, f.field_name, f.caption);
        }
      } else if (module == "Contacts") {
        for (const SampleDisplayField& f : kSampleContactDisplayFields) {
          put(module, f.field_name, f.caption);
        }
      } else if (module == "Small Projects") {
        for (const SampleDisplayField& f : kSampleSmallProjectDisplayFields) {
          put(module, f.field_name, f.caption);
        }
      } else {
        // A module without a field list still gets one row, which is what records it as visible.
        put(module, "", "");
      }
    }
  }

  void Picklists() {
    RowWriter picklist(folder_, "Picklist");
    // The clock runs on across the lists instead of starting again for each, so the 48 values take
    // the minutes 07:01 to 07:48 and no two rows share a key.
    TDateTime moment = At(day_, -120, 7, 0);
    for (const PickList& list : PickLists()) {
      for (std::string_view value : list.values) {
        moment += 1.0 / 1440.0;
        picklist.Insert();
        picklist.Put("PicklistID", UserName(0) + DateTimeNumber(moment));
        picklist.Put("ScreenName", list.screen);
        picklist.Put("PickListName", list.list);
        picklist.Put("Value", value);
        picklist.Stamps(moment);
        picklist.Post();
      }
    }
  }

  void Products() {
    // One clock serves both tables: the three groups take 08:01 to 08:03 and the twelve products
    // 08:04 to 08:15.
    TDateTime moment = At(day_, -110, 8, 0);
    {
      // The extra scope closes ProductGroups before Products is opened.
      RowWriter groups(folder_, "ProductGroups");
      for (std::string_view group : {"Hardware", "Software", "Services"}) {
        moment += 1.0 / 1440.0;
        groups.Insert();
        groups.Put("GroupRef", UserName(3) + DateTimeNumber(moment));
        groups.Put("GroupName", group);
        groups.Stamps(moment);
        groups.Post();
      }
    }
    RowWriter products(folder_, "Products");
    for (const Product& product : kProducts) {
      moment += 1.0 / 1440.0;
      products.Insert();
      products.Put("PartNo", product.part_no);
      products.Put("GroupRef", product.group);
      products.Put("Description", product.description);
      // The raw value of a Currency counts ten-thousandths of a pound, so 899 pounds are 8990000.
      products.Put("UnitCost", Currency::FromRaw(product.unit_cost * 10000));
      products.Put("PackQuantity", 1);
      // Hardware ships for 15 pounds (150000 raw); software and services have no shipping cost.
      products.Put("ShippingCost", Currency::FromRaw(product.group == "Hardware" ? 150000 : 0));
      products.Put("TechnicalSupport", kOtherEmployees[0].person.FullName());
      products.Put("SupportCosts", Currency::FromRaw(0));
      products.Put("ProductType", product.type);
      products.Stamps(moment);
      products.Post();
    }
  }

  void Diary() {
    RowWriter diary(folder_, "Diary");
    // The day offset counts from the sample day, the duration is in minutes, and the account is a
    // number starting at 1.
    struct Event {
      int day_offset, hour, minute, duration, image_index, account;
      std::string_view title;
    };
    for (int user = 0; user < kSampleUserCount; ++user) {
      const std::string owner = UserName(user);
      const int first_account = 1 + user;  // an account of the user's first region
      // Adding 4 or 8 to the account number keeps the region and so the owner. User 3 reaches
      // account 12, so at least twelve sample accounts are needed. The offsets give each user one
      // event before the day, one on it and one after it.
      const Event events[] = {
          {-1, 10, 0, 60, 1, first_account, "Account review"},
          {0, 9, 30, 30, 0, first_account + 4, "Sales call"},
          {2, 14, 0, 90, 1, first_account + 8, "Product demonstration"},
      };
      int n = 0;
      for (const Event& event : events) {
        const TDateTime start = At(day_, event.day_offset, event.hour, event.minute);
        // Each user has a block of ten minutes, so the second event of user 2 is created at 08:21,
        // seven days before the day.
        const TDateTime created = At(day_, -7, 8, 0) + (user * 10 + n++) / 1440.0;
        diary.Insert();
        diary.Put("DiaryID", owner + DateTimeNumber(created));
        // The reminder's key comes from the start of the event, while the diary key comes from the
        // moment of its creation.
        diary.Put("ReminderID", owner + DateTimeNumber(start));
        diary.Put("StartDate", When{std::floor(start)});
        // Date and time are stored apart: the date is the whole part of the start, the time only
        // the fraction, 0.375 for 09:00.
        diary.Put("StartTime", When{start - std::floor(start)});
        diary.Put("Title", event.title);
        diary.Put("UserName", owner);
        diary.Put("Reminder", true);
        diary.Put("Duration", event.duration);
        diary.Put("ImageIndex", event.image_index);
        diary.Put("ReminderMinutes", 15);
        // Kept as a time of day, a quarter of an hour before the start, so 10:00 gives 09:45. The
        // 15 must agree with ReminderMinutes above. An event in the first quarter of an hour after
        // midnight would give a negative value; the earliest here starts at 09:30.
        diary.Put("BeforeTime", When{start - std::floor(start) - 15 / 1440.0});
        diary.Put("AccountNo", AccountNo(event.account));
        diary.Put("AccountName", kSampleAccountNames[event.account - 1]);
        diary.Put("CreatedBy", owner);
        if (event.image_index == 1) diary.Put("Location", "Customer site");
        diary.Stamps(created);
        diary.Post();
      }
    }
  }

  void ToDo() {
    RowWriter todo(folder_, "ToDo");
    int n = 0;
    // Fills a row but does not post it, so that the caller can still add the fields of a completed
    // or declined task. Each call must be followed by a Post before the next one.
    auto add = [&](int from, int to, int due, std::string_view type, std::string_view reference,
                   std::string_view priority, int account) {
      // The counter runs on over all users, so each task has a creation minute of its own even
      // when the same person creates several.
      const TDateTime created = At(day_, -5, 8, 0) + n++ / 1440.0;
      todo.Insert();
      todo.ChangeStamps(created);
      todo.Put("ToDoId", UserName(from) + DateTimeNumber(created));
      todo.Put("AccountNo", AccountNo(account));
      todo.Put("AccountName", kSampleAccountNames[account - 1]);
      // A task for oneself is marked "Other", a task given to someone else "Dorvik".
      todo.Put("ActionFor", from == to ? "Other" : "Dorvik");
      todo.Put("ActionType", type);
      todo.Put("DateEntered", When{day_ + due});
      todo.Put("SendTo", UserName(to));
      todo.Put("Reference", reference);
      todo.Put("PriorityUnit", priority);
      todo.Put("Alarm", false);
      todo.Put("CreatedBy", UserName(from));
      todo.Put("CreatedDate", When{std::floor(created)});
      todo.Stamps(created);
    };
    for (int user = 0; user < kSampleUserCount; ++user) {
      const int account = 1 + user;
      add(user, user, 0, "PhoneCall", "Call about the renewal", "H", account);
      todo.Post();
      // This task comes from the next user, and the remainder closes the circle: user 3 receives
      // it from user 0. Each user thus has a task that someone else assigned.
      add((user + 1) % kSampleUserCount, user, 3, "Meeting", "Arrange a site visit", "M",
          account + 4);
      todo.Post();
      // This one is finished: it was due three days before the day and done one day later.
      add(user, user, -3, "Quotation", "Send the quotation", "L", account + 8);
      todo.Put("Completed", true);
      todo.Put("Received", true);
      todo.Put("DorCDate", When{day_ - 2});
      todo.Put("ShortNote", "Sent by e-mail");
      todo.Post();
    }
    // A task from user 0 to user 1 that was declined the day before the day, so the creator has a
    // refusal to look at. Account 2 lies in the region of user 1.
    add(0, 1, 1, "ToDo", "Update the contact list", "M", 2);
    todo.Put("Declined", true);
    todo.Put("Received", true);
    todo.Put("DorCDate", When{day_ - 1});
    todo.Put("ShortNote", "Not my account");
    todo.Post();
  }

  // ---- Currencies and quotations ----------------------------------------------------------------

  void Currencies() {
    RowWriter currencies(folder_, "Currency");
    TDateTime moment = At(day_, -120, 8, 0);
    // The order matters beyond this table: Quotations prices in the first currency of this array.
    for (const SampleCurrency& currency : kSampleCurrencies) {
      moment += 1.0 / 1440.0;
      currencies.Insert();
      currencies.Put("Country", currency.country);
      currencies.Put("Currency", currency.currency);
      currencies.Put("ExchangeRate", currency.exchange_rate);
      currencies.Stamps(moment);
      currencies.Post();
    }
  }

  // Two quotations of kSampleQuotationAccount for its first contact, priced as the quotations
  // window prices (two decimals), with their totals.
  void Quotations() {
    // The quantity is a double for the table, but the price arithmetic cuts it to a whole number,
    // so only whole quantities give matching totals. The discount is a whole percentage for the
    // same reason.
    struct Line {
      int product;  // index into kProducts
      double quantity;
      double discount;
      int64_t other_costs;  // whole pounds
      std::string_view notes;
    };
    struct Quote {
      int day_offset;
      std::string_view reference, title;
      std::vector<Line> lines;
    };
    // The first quotation has 4 x 899 less 10 percent, 3236.40, and 4 x 249 at full price, 996.00,
    // in all 4232.40. The second has 1500 less 5 percent, 1425.00, and 2 x 520 plus 60 of other
    // costs, 1100.00, in all 2525.00.
    const Quote quotes[kSampleQuotationCount] = {
        {-20,
         "Q-1001",
         "Office refresh",
         {{0, 4, 10, 0, "Delivered to the second floor"}, {4, 4, 0, 0, ""}}},
        {-5,
         "Q-1002",
         "Support and training",
         {{10, 1, 5, 0, ""}, {9, 2, 0, 60, "Two days on site"}}},
    };
    constexpr int kAccount = kSampleQuotationAccount;
    const std::string owner = UserName(RegionOwner((kAccount - 1) % 4));
    RowWriter headers(folder_, "Quotations");
    RowWriter details(folder_, "QuotationDetails");
    for (const Quote& quote : quotes) {
      const TDateTime created = At(day_, quote.day_offset, 11, 0);
      const std::string quote_no = owner + DateTimeNumber(created);
      // Collected over the lines of one quotation and started again for the next; count is a
      // number of units, not pence.
      int64_t net = 0, disc = 0, other = 0, unit = 0, count = 0;  // in pence
      int item = 0;
      for (const Line& line : quote.lines) {
        ++item;
        // Lines follow the quotation by one minute each, which gives them keys of their own.
        const TDateTime line_created = created + item / 1440.0;
        const Product& product = kProducts[line.product];
        // In pence: 899 pounds times 100 times 4 pieces is 359600. Integers avoid the rounding
        // errors of binary fractions. For the discounted price, 359600 times 90 plus 50, divided
        // by 100, is 323640 pence, or 3236.40; the 50 rounds halves up.
        const int64_t line_net = product.unit_cost * 100 * static_cast<int64_t>(line.quantity);
        // Whole-percent discounts of whole-pound prices: exact in pence and hundredths.
        const int64_t line_disc =
            (line_net * (100 - static_cast<int64_t>(line.discount)) + 50) / 100;
        details.Insert();
        details.ChangeStamps(line_created);
        details.Put("QuoteDetailID", owner + DateTimeNumber(line_created));
        details.Put("ItemNo", item);
        details.Put("QuoteNo", quote_no);
        details.Put("PartNo", product.part_no);
        details.Put("Description", product.description);
        details.Put("UnitCost", Currency::FromRaw(product.unit_cost * 10000));
        details.Put("Quantity", line.quantity);
        details.Put("DiscountPercent", line.discount);
        if (!line.notes.empty()) details.Put("ItemNotes", line.notes);
        // Pence times 100 give the ten-thousandths that the raw value counts, whereas whole pounds
        // need the factor 10000.
        details.Put("NetPrice", Currency::FromRaw(line_net * 100));
        details.Put("DiscPrice", Currency::FromRaw(line_disc * 100));
        details.Put("OtherCosts", Currency::FromRaw(line.other_costs * 10000));
        // Other costs are added after the discount and are not reduced by it.
        details.Put("Total", Currency::FromRaw((line_disc + line.other_costs * 100) * 100));
        details.Stamps(line_created);
        details.Post();
        net += line_net;
        disc += line_disc;
        other += line.other_costs * 100;
        // Adds the price of a single unit for each line, whatever the quantity: 899 + 249 = 1148
        // pounds for the first quotation.
        unit += product.unit_cost * 100;
        // Sums the quantities, so ItemCount is 8 for the first quotation although it has two
        // lines.
        count += static_cast<int64_t>(line.quantity);
      }
      // The header is written after its lines because its totals are only known then. The lines
      // could already refer to it, since quote_no was worked out first.
      headers.Insert();
      headers.ChangeStamps(created);
      headers.Put("QuoteNo", quote_no);
      headers.Put("Reference", quote.reference);
      headers.Put("QuoteTitle", quote.title);
      headers.Put("AccountNo", AccountNo(kAccount));
      headers.Put("AccountName", kSampleAccountNames[kAccount - 1]);
      headers.Put("ContactNo", first_contacts_[kAccount - 1].contact_no);
      headers.Put("ContactName", first_contacts_[kAccount - 1].full_name);
      headers.Put("Date", When{std::floor(created)});
      headers.Put("Currency", kSampleCurrencies[0].currency);
      headers.Put("ItemCount", static_cast<int>(count));
      headers.Put("TotalNetPrice", Currency::FromRaw(net * 100));
      headers.Put("TotalDiscPrice", Currency::FromRaw(disc * 100));
      headers.Put("TotalOtherCosts", Currency::FromRaw(other * 100));
      headers.Put("GrandTotal", Currency::FromRaw((disc + other) * 100));
      headers.Put("TotalUnitCost", Currency::FromRaw(unit * 100));
      headers.Put("EnteredBy", owner);
      headers.Stamps(created);
      headers.Post();
    }
  }

  // The sample projects, each with one row in every detail table: its first product line, its
  // account's first contact as the main project contact, an employee as the salesperson, a key
  // milestone and an open activity for an employee who is not a user (so no start-up reminder).
  void Projects() {
    RowWriter projects(folder_, "Projects");
    RowWriter parts(folder_, "ProjectParts");
    RowWriter team(folder_, "ProjectTeam");
    RowWriter sales_team(folder_, "ProjectSalesTeam");
    RowWriter milestones(folder_, "ProjectMilestones");
    RowWriter activities(folder_, "ProjectActivities");
    int n = 0;
    for (const SampleProject& project : kSampleProjects) {
      const int account = project.account;
      const std::string owner = UserName(RegionOwner((account - 1) % 4));
      const TDateTime created = At(day_, project.day_offset, 12, 0);
      // Gives the project and its detail rows keys from one base moment: minute 0 is the project
      // itself, 1 to 5 are the part, team, sales team, milestone and activity rows.
      // InTrayActivities rebuilds the key of minute 0, so the two must stay in step.
      auto key = [&](int minute) { return owner + DateTimeNumber(created + minute / 1440.0); };
      const std::string project_id = key(0);
      const FirstContact& contact = first_contacts_[account - 1];
      // Takes every third product and wraps round at the end of the list: project 0 gets entry 0,
      // project 1 entry 3, project 2 entry 6.
      const Product& product = kProducts[n * 3 % kSampleProductCount];
      // Projects alternate between entry 1 and entry 2 of kOtherEmployees. The key on the next
      // line must use the same choice, moved up by the users, who come first in employee_ids_.
      const Employee& salesperson = kOtherEmployees[n % 2 == 0 ? 1 : 2];
      const std::string& employee_id = employee_ids_[kSampleUserCount + (n % 2 == 0 ? 1 : 2)];

      projects.Insert();
      projects.ChangeStamps(created);
      projects.Put("ProjectId", project_id);
      projects.Put("ProjectName", project.name);
      projects.Put("Description", project.description);
      projects.Put("AccountNo", AccountNo(account));
      projects.Put("AccountName", kSampleAccountNames[account - 1]);
      projects.Put("StartDate", When{std::floor(created)});
      projects.Put("CompletionDate", When{std::floor(created) + 180});
      projects.Put("EnteredBy", owner);
      // The quantity grows by 250 with each project: 250, 500, 750. The factor 10000 turns it into
      // the raw form of a Currency.
      projects.Put("QtyPerYear", Currency::FromRaw(int64_t{250} * (n + 1) * 10000));
      projects.Put("CustomerProduct", project.customer_product);
      projects.Put("ProjectType", "New Business");
      projects.Put("ProjectHQ", kSampleAccountNames[account - 1]);
      projects.Put("MainContactNo", contact.contact_no);
      projects.Put("Status", "Project Ongoing");
      projects.Stamps(created);
      projects.Post();

      parts.Insert();
      parts.ChangeStamps(created);
      parts.Put("ProjectPartID", key(1));
      parts.Put("ProjectID", project_id);
      parts.Put("AccountNo", AccountNo(account));
      parts.Put("PartNo", product.part_no);
      parts.Put("Description", product.description);
      parts.Put("Qty", 10);
      parts.Put("DiscPercent", 0.0);
      parts.Put("ListPrice", Currency::FromRaw(product.unit_cost * 10000));
      // The price of all ten pieces, without discount; the 10 must agree with Qty above. For the
      // first product this is 8990 pounds.
      parts.Put("NetSalesPrice", Currency::FromRaw(product.unit_cost * 10 * 10000));
      parts.Stamps(created);
      parts.Post();

      team.Insert();
      team.ChangeStamps(created);
      team.Put("ProjectTeamID", key(2));
      team.Put("ProjectID", project_id);
      team.Put("ContactNo", contact.contact_no);
      team.Put("ContactName", contact.full_name);
      team.Put("JobTitle", kJobTitles[0]);
      team.Put("ContactType", "Main Project Contact");
      team.Stamps(created);
      team.Post();

      sales_team.Insert();
      sales_team.ChangeStamps(created);
      sales_team.Put("ProjectSalesTeamID", key(3));
      sales_team.Put("ProjectID", project_id);
      sales_team.Put("EmployeeID", employee_id);
      sales_team.Put("FullName", salesperson.person.FullName());
      sales_team.Put("JobTitle", salesperson.job_title);
      sales_team.Put("EmployeeType", "Dorvik");
      sales_team.Stamps(created);
      sales_team.Post();

      milestones.Insert();
      milestones.ChangeStamps(created);
      milestones.Put("MileStoneID", key(4));
      milestones.Put("ProjectID", project_id);
      milestones.Put("Milestone", "Trial Order");
      milestones.Put("ByWhen", When{std::floor(created) + 60});
      milestones.Put("Owner", contact.full_name);
      milestones.Put("DateCreated", When{std::floor(created)});
      milestones.Put("EnteredBy", owner);
      milestones.Stamps(created);
      milestones.Post();

      activities.Insert();
      activities.ChangeStamps(created);
      activities.Put("ActivityID", key(5));
      activities.Put("ProjectID", project_id);
      activities.Put("ProjectName", project.name);
      activities.Put("Description", "Send Samples");
      activities.Put("ByWho", kOtherEmployees[2].person.FullName());
      // Counted from the sample day and not from the project's creation, so the activity still
      // lies ahead on that day however old the project is.
      activities.Put("ByWhen", When{day_ + 7});
      activities.Put("DateEntered", When{std::floor(created)});
      activities.Put("Completed", false);
      activities.Stamps(created);
      activities.Post();
      ++n;
    }
  }

  // ---- The personal user's sales plan and forecast of D's year ------------------------------

  int Year() const { return YearOf(day_); }

  // Four plan lines dated 1 January of D's year, and the year's totals: the sales target.
  void SalesPlan() {
    const std::string owner = UserName(0);
    RowWriter lines(folder_, "PlanForecast");
    // Sums the values of the lines as they are written, so the plan's total always agrees with its
    // rows.
    int64_t total = 0;  // whole pounds
    int n = 0;
    for (const SamplePlanLine& line : kSamplePlanLines) {
      const Product& product = kProducts[line.product];
      // The plan lines take the minutes from 10:00 on, and n moves on with each one to keep the
      // keys apart.
      const TDateTime created = At(day_, -95, 10, n++);
      const int64_t value = product.unit_cost * line.quantity;
      lines.Insert();
      lines.Put("PlanID", owner + DateTimeNumber(created));
      lines.Put("EnteredBy", owner);
      lines.Put("Date", When{EncodeDate(Year(), 1, 1)});
      lines.Put("Company", kSampleAccountNames[line.account - 1]);
      lines.Put("Product", product.description);
      lines.Put("Qty", line.quantity);
      lines.Put("Value", Currency::FromInt(value));
      lines.Put("PartNo", product.part_no);
      lines.Put("Discount", 0.0);
      lines.Put("Committed", false);
      // Must agree with the date above, 1 January.
      lines.Put("Month", "Jan");
      lines.Put("ListPrice", Currency::FromInt(product.unit_cost));
      lines.Stamps(created);
      lines.Post();
      total += value;
    }
    RowWriter info(folder_, "PlanInfo");
    const TDateTime created = At(day_, -95, 10, 30);
    info.Insert();
    info.Put("PlanInfoID", owner + DateTimeNumber(created));
    info.Put("Year", Year());
    // The shares add up to 100, so the four quarters together make the annual total. A total of
    // 1000 pounds gives 200, 250, 250 and 300.
    constexpr int kTrends[4] = {20, 25, 25, 30};
    for (int q = 0; q < 4; ++q) {
      const std::string quarter = "Qtr" + std::to_string(q + 1);
      // The field names are put together from the quarter, from Qtr1Trend and Qtr1Total to
      // Qtr4Trend and Qtr4Total.
      info.Put((quarter + "Trend").c_str(), kTrends[q]);
      info.Put((quarter + "Total").c_str(),
               Currency::FromInt(total) * static_cast<int64_t>(kTrends[q]) / int64_t{100});
    }
    info.Put("AnnualTotal", Currency::FromInt(total));
    info.Put("EnteredBy", owner);
    info.Stamps(created);
    info.Post();
  }

  // The forecast items of kSampleForecastItems, each with the history row of its creation.
  void Forecast() {
    const std::string owner = UserName(0);
    // Repeats the sum that SalesPlan writes as the annual total, in whole pounds, so both steps
    // must work from the same plan lines. It is a divisor below and must not be zero.
    int64_t target = 0;
    for (const SamplePlanLine& line : kSamplePlanLines) {
      target += kProducts[line.product].unit_cost * line.quantity;
    }
    RowWriter items(folder_, "Forecast");
    RowWriter history(folder_, "DateTracker");
    int n = 0;
    for (const SampleForecastItem& item : kSampleForecastItems) {
      const Product& product = kProducts[item.product];
      // One item is saved each day at 09:30, starting 90 days before the day, so the items have
      // different keys.
      const TDateTime saved = At(day_, -90 + n, 9, 30);
      const TDateTime order = EncodeDate(Year(), item.month, item.day);
      // Pence: whole-percent discounts of whole-pound prices are exact.
      const int64_t net = product.unit_cost * 100 * item.quantity * (100 - item.discount) / 100;
      const std::string id = owner + DateTimeNumber(saved);
      items.Insert();
      items.Put("ForecastID", id);
      items.Put("EnteredBy", owner);
      items.Put("Date", When{order});
      // The array starts at 0 and months at 1.
      items.Put("Month", kMonthAbbreviations[item.month - 1]);
      items.Put("Company", kSampleAccountNames[item.account - 1]);
      items.Put("Contact", first_contacts_[item.account - 1].full_name);
      items.Put("Description", product.description);
      items.Put("PartNumber", product.part_no);
      items.Put("Qty", item.quantity);
      items.Put("DiscPercent", static_cast<double>(item.discount));
      items.Put("ListPrice", Currency::FromInt(product.unit_cost));
      items.Put("NetSalesPrice", Currency::FromRaw(net * 100));
      items.Put("Competitor1", item.competitor);
      items.Put("DateSaved", When{saved});
      items.Put("SalesCycle", item.stage);
      items.Put("Classification", item.classification);
      items.Put("FirstValueForecasted", Currency::FromRaw(net * 100));
      // Whole percent of the target (pence over pounds), an exact half to the even neighbour.
      int64_t percent = net / target;
      // Pence divided by pounds is already a percentage. With a target of 20000, a net of 161820
      // pence gives 8, rest 1820, and stays 8. A net of 50000 gives 2 with a rest of exactly half
      // and stays at the even 2, while 70000 gives 3 and rises to 4.
      const int64_t rest = net % target;
      if (rest * 2 > target || (rest * 2 == target && percent % 2 != 0)) ++percent;
      items.Put("PercentToPlan", static_cast<double>(percent));
      items.Put("DeletedItem", false);
      items.Put("InitialForecastDate", When{order});
      // The string_view makes the comparison look at the text; comparing two plain character
      // pointers would compare addresses. Only class B gets a booking date and only class L a loss
      // date.
      if (item.classification == std::string_view("B")) items.Put("BookedOnDate", When{order});
      if (item.classification == std::string_view("L")) items.Put("LostOnDate", When{order});
      items.Put("RecordState", "");
      items.Stamps(saved);
      items.Post();

      history.Insert();
      // One second after the item was saved, so the history key differs from the forecast key
      // although both begin with the same name.
      history.Put("DateTrackerID", owner + DateTimeNumber(saved + 1.0 / 86400.0));
      history.Put("ForecastID", id);
      history.Put("EnteredBy", owner);
      history.Put("NewItemCreated", true);
      history.Put("CreatedOn", When{std::floor(saved)});
      history.Put("SalesCycleChanged", true);
      // The field depends on the item's stage: stage 3 is recorded in At3, with the date the item
      // was saved.
      history.Put(("At" + std::to_string(item.stage)).c_str(), When{std::floor(saved)});
      history.Put("RecordState", "");
      history.Stamps(saved);
      history.Post();
      ++n;
    }
  }

  // ---- What the other modules show ------------------------------------------------------------

  // The texts the forecast shows for its sales stages and classes, in the table's one row (the
  // installation makes it empty).
  void ForecastTexts() {
    RowWriter texts(folder_, "ForecastText");
    marl::TMarlTable& table = texts.Table();
    // Moves to the first row to find out whether there is one. An empty table gets a new row with
    // a fixed key; otherwise the existing row is edited. The table therefore does not gain a
    // second row when it already has one.
    table.First();
    if (table.Eof()) {
      texts.Insert();
      texts.Put("ForecastTextID", "1");
    } else {
      table.Edit();
    }
    // Each sample text names the field it belongs in, so fields that are not listed keep their
    // value when an existing row is edited.
    for (const SampleForecastText& text : kSampleForecastTexts) texts.Put(text.field, text.text);
    texts.Post();
  }

  // The Search Engine's categories: the tables it offers, each with the client dataset whose
  // fields it lists.
  void SearchCategories() {
    RowWriter defs(folder_, "TableDefs");
    for (const SampleSearchCategory& category : kSampleSearchCategories) {
      defs.Insert();
      defs.Put("TableName", category.table_name);
      defs.Put("RealTableName", category.real_table_name);
      // Every category is entered with this type; the differences lie in the names and the
      // dataset.
      defs.Put("TableType", "Visible");
      defs.Put("CdsName", category.dataset);
      defs.Post();
    }
  }

  // The report designer's dictionary: the tables a new report can take its data from, and their
  // fields under the names users know them by (the account custom fields are listed already).
  void ReportDictionary() {
    RowWriter tables(folder_, "DDReportTables");
    for (const SampleReportTable& table : kSampleReportTables) {
      tables.Insert();
      tables.Put("TableName", table.table_name);
      tables.Put("TableAlias", table.alias);
      tables.Post();
    }
    // Appends to the table in which CustomDefs has already listed the custom fields. Here all the
    // fields can be selected, searched and sorted by.
    RowWriter fields(folder_, "ddReportFieldNames");
    for (const SampleReportField& field : kSampleReportFields) {
      fields.Insert();
      fields.Put("TableName", field.table_name);
      fields.Put("FieldName", field.field_name);
      fields.Put("FieldAlias", field.alias);
      fields.Put("DataType", field.data_type);
      fields.Put("Selectable", true);
      fields.Put("Searchable", true);
      fields.Put("Sortable", true);
      fields.Put("AutoSearch", false);
      fields.Put("Mandatory", false);
      fields.Post();
    }
  }

  // The personal user's opportunities, on accounts of the user's region.
  void Opportunities() {
    RowWriter opportunities(folder_, "Opportunities");
    const std::string owner = UserName(0);
    int n = 0;
    for (const SampleOpportunity& sample : kSampleOpportunities) {
      // The running minute keeps the keys apart even when two samples have the same day offset.
      const TDateTime created = At(day_, sample.day_offset, 15, n++);
      const FirstContact& contact = first_contacts_[sample.account - 1];
      const Product& product = kProducts[sample.product];
      opportunities.Insert();
      opportunities.ChangeStamps(created);
      opportunities.Put("OpportunityID", owner + DateTimeNumber(created));
      opportunities.Put("AccountNo", AccountNo(sample.account));
      opportunities.Put("AccountName", kSampleAccountNames[sample.account - 1]);
      opportunities.Put("KeyContactNo", contact.contact_no);
      opportunities.Put("KeyContactName", contact.full_name);
      opportunities.Put("MainProductInterestNo", product.part_no);
      opportunities.Put("MainProductInterestDes", product.description);
      // Dates still to come count from the sample day, while LastVisit below is the day the record
      // was created.
      opportunities.Put("TargetSignatureDate", When{day_ + sample.signature_in_days});
      opportunities.Put("ProductOrLicenseType", product.type);
      opportunities.Put("ExpPriceCurrency", "GBP");
      opportunities.Put("ExpPriceValue", Currency::FromInt(sample.expected_value));
      opportunities.Put("QuotedPriceCurrency", "GBP");
      opportunities.Put("QuotedPriceValue", Currency::FromInt(sample.quoted_value));
      // The cast selects the SetAsFloat overload.
      opportunities.Put("CurrentVolume", static_cast<double>(sample.volume));
      opportunities.Put("LastVisit", When{std::floor(created)});
      opportunities.Put("NextVisit", When{day_ + 14});
      opportunities.Put("ConfidenceLevel", sample.confidence);
      opportunities.Put("Market", "Manufacturing");
      opportunities.Put("CustomerType", "End User");
      opportunities.Put("LostOpportunity", false);
      opportunities.Put("WonOpportunity", false);
      opportunities.Put("ReportType", sample.report_type);
      opportunities.Put("CommercialNote", sample.note);
      opportunities.Put("EnteredBy", owner);
      opportunities.Stamps(created);
      opportunities.Post();
    }
  }

  // Small projects of the personal user: a visit booked and a quotation done.
  void SmallProjects() {
    RowWriter projects(folder_, "SmallProjects");
    const std::string owner = UserName(0);
    int n = 0;
    for (const SampleSmallProject& sample : kSampleSmallProjects) {
      const TDateTime created = At(day_, sample.day_offset, 16, n++);
      const FirstContact& contact = first_contacts_[sample.account - 1];
      const Product& product = kProducts[sample.product];
      projects.Insert();
      projects.ChangeStamps(created);
      projects.Put("ProjectID", owner + DateTimeNumber(created));
      projects.Put("ProjectName", sample.name);
      projects.Put("AccountNo", AccountNo(sample.account));
      projects.Put("AccountName", kSampleAccountNames[sample.account - 1]);
      projects.Put("ContactNo", contact.contact_no);
      projects.Put("ContactName", contact.full_name);
      projects.Put("ProductName", product.description);
      projects.Put("ProductNo", product.part_no);
      projects.Put("CallType", sample.call_type);
      projects.Put("AppointmentDate", When{day_ + sample.appointment_in_days});
      // A time of day without a date: 10:00 as a fraction of a day. The decimal point matters,
      // since 10 / 24 in integers would be 0, which is midnight.
      projects.Put("AppointmentTime", When{10 / 24.0});
      projects.Put("Presentation", true);
      // A project with a finished quotation has also had its demonstration; the presentation is
      // set for all of them.
      projects.Put("Demonstration", sample.quotation_done);
      projects.Put("QuotationDone", sample.quotation_done);
      // A week after the appointment, whichever side of the sample day that falls on.
      projects.Put("FollowUpDate", When{day_ + sample.appointment_in_days + 7});
      projects.Put("KeyCompetitor", "Corvane Systems");
      projects.Put("DecisionMaker", contact.full_name);
      projects.Put("LastUpdated", When{std::floor(created)});
      projects.Put("POExpectedDate", When{day_ + 30});
      // The expected order is four units at list price, 3596 pounds for a product of 899.
      projects.Put("POExpectedValue", Currency::FromInt(product.unit_cost * 4));
      projects.Put("EnteredBy", owner);
      projects.Put("EnteredOnDate", When{created});
      projects.Stamps(created);
      projects.Post();
    }
  }

  // Visit reports of the personal user; their documents are made when the user opens them.
  void VisitReports() {
    RowWriter visits(folder_, "VisitReport");
    const std::string owner = UserName(0);
    int n = 0;
    for (const SampleVisit& sample : kSampleVisits) {
      // Visits are entered from 17:00 on, a minute apart in the order of the samples.
      const TDateTime created = At(day_, sample.day_offset, 17, n++);
      const FirstContact& contact = first_contacts_[sample.account - 1];
      visits.Insert();
      visits.Put("VisitID", owner + DateTimeNumber(created));
      visits.Put("DateEntered", When{std::floor(created)});
      visits.Put("Title", sample.title);
      visits.Put("AccountNo", AccountNo(sample.account));
      visits.Put("AccountName", kSampleAccountNames[sample.account - 1]);
      visits.Put("ContactNo", contact.contact_no);
      visits.Put("ContactName", contact.full_name);
      visits.Put("Synchronise", false);
      visits.Put("OpenWithWord", true);
      visits.Put("EnteredBy", owner);
      visits.Stamps(created);
      visits.Post();
    }
  }

  // What the activity hub shows of account 1's first contact: e-mails sent and received, notes
  // of the activity log, and a campaign that reached the contacts of two accounts.
  void Correspondence() {
    const std::string owner = UserName(0);
    {
      // Each of the two blocks closes its table before the next is opened, and each counts its own
      // minutes from zero.
      RowWriter mails(folder_, "EMailHistory");
      int n = 0;
      for (const SampleEMail& sample : kSampleEMails) {
        // The first mail is at 11:15 on its day and each further sample a minute later in the
        // hour, which keeps the keys apart for mails of the same day.
        const TDateTime sent = At(day_, sample.day_offset, 11, 15 + n++);
        const FirstContact& contact = first_contacts_[sample.account - 1];
        mails.Insert();
        mails.Put("EMailID", owner + DateTimeNumber(sent));
        mails.Put("AccountNo", AccountNo(sample.account));
        mails.Put("AccountName", kSampleAccountNames[sample.account - 1]);
        mails.Put("ContactNo", contact.contact_no);
        mails.Put("ContactName", contact.full_name);
        mails.Put("Subject", sample.subject);
        mails.Put("Message", sample.message);
        mails.Put("MessageFormat", "Plain Text");
        mails.Put("Status", sample.status);
        mails.Put("DateCreated", When{std::floor(sent)});
        mails.Put("TimeCreated", When{sent - std::floor(sent)});
        mails.Put("EnteredBy", owner);
        mails.Stamps(sent);
        mails.Post();
      }
    }
    {
      RowWriter log(folder_, "ActivityLog");
      int n = 0;
      for (const SampleActivityNote& sample : kSampleActivityNotes) {
        const TDateTime noted = At(day_, sample.day_offset, 13, n++);
        log.Insert();
        log.Put("ActivityLogID", owner + DateTimeNumber(noted));
        // A note refers to its contact only; no account is written to the row.
        log.Put("ContactNo", first_contacts_[sample.account - 1].contact_no);
        log.Put("Date", When{std::floor(noted)});
        log.Put("EnteredBy", owner);
        log.Put("Reference", sample.reference);
        log.Put("ShortNote", sample.note);
        log.Stamps(noted);
        log.Post();
      }
    }
    RowWriter campaigns(folder_, "Campaigns");
    RowWriter details(folder_, "CampaignDetails");
    const TDateTime mailed = At(day_, -12, 14, 0);
    // Worked out once, because the campaign row and all its detail rows must carry the same key.
    const std::string campaign_id = owner + DateTimeNumber(mailed);
    campaigns.Insert();
    campaigns.Put("CampaignID", campaign_id);
    campaigns.Put("Date", When{std::floor(mailed)});
    campaigns.Put("EnteredBy", owner);
    campaigns.Put("Name", kSampleCampaignName);
    campaigns.Put("Type", "EMail");
    campaigns.Put("EMailSubject", "New support contracts");
    campaigns.Put("EMailMessage", "Our new support contracts start on the first of next month.");
    // These are the same three fields that Stamps writes for a row that is not deleted.
    campaigns.Put("Insert_Date", When{mailed});
    campaigns.Put("Update_Date", When{mailed});
    campaigns.Put("IPLocation", kIpLocation);
    campaigns.Post();
    int n = 0;
    for (int account : kSampleCampaignAccounts) {
      details.Insert();
      // The contacts follow one second apart, the first a second after the mailing. A second is
      // about 0.0000116 of a day, which the decimals of the key can still tell apart.
      details.Put("CampaignDetailID", owner + DateTimeNumber(mailed + ++n / 86400.0));
      details.Put("CampaignID", campaign_id);
      // Only the first contact of each campaign account is entered, so there is one detail row for
      // each account.
      details.Put("ContactNo", first_contacts_[account - 1].contact_no);
      details.Put("AccountNo", AccountNo(account));
      details.Put("Insert_Date", When{mailed});
      details.Put("Update_Date", When{mailed});
      details.Put("IPLocation", kIpLocation);
      details.Post();
    }
  }

  // Project activities the personal user is to do, in the In Tray: one due on D, one later.
  void InTrayActivities() {
    RowWriter activities(folder_, "ProjectActivities");
    const SampleProject& project = kSampleProjects[0];
    const std::string owner = UserName(RegionOwner((project.account - 1) % 4));
    // Must be the same moment as in Projects, 12:00 on the project's day, and the owner must be
    // found in the same way. Otherwise the activities would point at a project key that no row
    // has.
    const TDateTime created = At(day_, project.day_offset, 12, 0);
    const std::string project_id = owner + DateTimeNumber(created);
    int n = 0;
    for (const SampleInTrayActivity& sample : kSampleInTrayActivities) {
      const TDateTime entered = At(day_, -3, 9, n++);
      activities.Insert();
      activities.ChangeStamps(entered);
      activities.Put("ActivityID", owner + DateTimeNumber(entered));
      activities.Put("ProjectID", project_id);
      activities.Put("ProjectName", project.name);
      activities.Put("Description", sample.description);
      // Assigned to user 0 whoever owns the project; the activities made in Projects go to an
      // employee who is not a user.
      activities.Put("ByWho", UserName(0));
      activities.Put("ByWhen", When{day_ + sample.due_in_days});
      activities.Put("DateEntered", When{std::floor(entered)});
      activities.Put("Completed", false);
      activities.Stamps(entered);
      activities.Post();
    }
  }

  // A report of the report explorer, in a folder of its own, whose data view the dictionary
  // gives (as the designer builds it from DDReportTables and ddReportFieldNames).
  void ExplorerReport() {
    RowWriter folders(folder_, "Folders");
    folders.Insert();
    folders.Put("Name", kSampleReportFolder);
    // The literal 0 is an int, so the exact match wins over the pointer overload, for which 0
    // would also be valid.
    folders.Put("ParentId", 0);
    folders.Post();
    // This step does not set FolderId, so its value is taken from the row after Post and then used
    // to place the report in the folder. It has to be read while that row is still the current
    // one.
    const int folder_id = folders.Table().FieldByName("FolderId").AsInteger();
    RowWriter items(folder_, "Items");
    const std::string report = kSampleExplorerReportTemplate;
    items.Insert();
    items.Put("FolderId", folder_id);
    items.Put("Name", kSampleReportName);
    // The length of the template text in bytes, taken from the same string that is stored below so
    // that the two agree.
    items.Put("Size", static_cast<int>(report.size()));
    items.Put("ItemType", 1);
    items.Put("Modified", When{At(day_, -20, 16, 30)});
    items.Put("Template", report);
    items.Post();
  }

  // The key and the name are kept together because the tables that refer to a contact often store
  // both.
  struct FirstContact {
    std::string contact_no, full_name;
  };

  // Ends with a path delimiter, so a table name can be appended to it directly.
  std::string folder_;
  // The sample day at midnight; the offsets passed to At count from here.
  TDateTime day_;
  // One generator for the whole run: its state after Accounts decides what Contacts draws.
  std::mt19937 random_;
  // Empty until Contacts has run; indexed by account number less one, without a check.
  std::vector<FirstContact> first_contacts_;  // of each account, in account order
  std::vector<std::string> employee_ids_;     // of each employee, in the order written
};

}  // namespace

// The filler lives for this one call only. It inserts without looking at what the tables hold, so
// a second run for the same day would insert rows with the same keys again; FirstFilledSampleTable
// lets a caller find out beforehand.
void FillSampleData(const std::string& table_folder, TDateTime day) {
  SampleFiller(table_folder, day).Fill();
}

// Opens the tables of kFilledTables one after another and stops at the first that has a row,
// returning its name so that the caller can report it.
std::string FirstFilledSampleTable(const std::string& table_folder) {
  const std::string folder = IncludeTrailingPathDelimiter(table_folder);
  for (std::string_view name : kFilledTables) {
    marl::TMarlTable table;
    table.SetTableName(folder + std::string(name));
    // The check only looks at the table and has no need to write to it.
    table.SetReadOnly(true);
    table.Open();
    // Being at the end directly after opening means that the table has no rows. The answer is kept
    // in a variable so that the table can be closed before the function returns.
    const bool empty = table.Eof();
    table.Close();
    if (!empty) return std::string(name);
  }
  // Reached only when none of the listed tables has a row.
  return std::string();
}

}  // namespace dorvik::setup
