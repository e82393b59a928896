#pragma once
// The sample data set of a program folder (dorvik-setup --sample-data): a small, believable
// sales organisation for the demo and the tests. It is the same every time for the same day:
// names come from fixed lists, picked by a generator with a fixed seed, and every date lies at a
// fixed distance from the given day D (time of day included). Tests may rely on all of this:
//
// Users (4; Password "Lanterns"; UserName = FullName = first name, blank, surname, as the
// personal-mode user is kept; ClientConfiguration "Default"), in key order, with their regions:
//   "Anna Berg"     North, South              (the first row: the personal-mode user)
//   "Daniel Frost"  South, East
//   "Maria Lind"    East, West
//   "Tomas Holm"    North, South, East, West
// Regions: those 10 rows. Each region has an owner, whose full name is the DorvikName of its
// accounts: North Anna Berg, South Daniel Frost, East Maria Lind, West Tomas Holm.
//
// Accounts (50): account i (1..50) is kSampleAccountNames[i-1], in region
// kSampleRegions[(i-1) % 4] (North 13, South 13, East 12, West 12), AccountNo = its owner's user
// name followed by the date-time number of D - 100 + i at 09:00 (the key rule), Country
// "England". Every account is its own master except accounts 2 and 3, subsidiaries of account 1.
// Account 49 is in-active ("Closed Down"). Account 50 is soft-deleted ("Deleted Record"), and so
// are its contacts: 49 live accounts, 98 live contacts.
// Contacts (100): two for each account, ContactNo = the owner's user name followed by a
// date-time number of the account's day; FullName = FirstName + " " + Surname.
//
// Employees (8): the four users and "Lena Dahl", "Oskar Nyberg", "Petra Sand", "Rolf Ek".
// ProductGroups (3): "Hardware", "Software", "Services"; Products (12): four in each group.
// Picklist (48 values) of the account screen ("Accounts": pckRegion, pckCountry, pckMarket,
// pckStatus, pckInActiveReason) and the contact screen ("Contacts": pckSalutation, pckJobTitle,
// pckDepartment, pckContactGrade, pckInterest, pckCompetitorInfo, pckAlignment).
// Diary (12): three events for each user (UserName = the user's name, ReminderID = the user name
// followed by the start's date-time number): D - 1 at 10:00, D at 09:30 and D + 2 at 14:00.
// ToDo (13): for each user (SendTo = full name) an open item due D (created by the user), an
// open item due D + 3 (created by the next user in the list above, the last by the first, not
// yet received) and an item completed on D - 2; and one item from "Anna Berg" to
// "Daniel Frost" declined on D - 1. Open items per user: 2.
// FieldDefs (36): the captions of the account window's search fields for the table "Accounts"
// (kSampleAccountSearchFields), each with its field name, Visible true, type "String" and the
// field's size; then the 17 account custom fields (kSampleCustomFields) with their captions.
// CustomDefs (17) and ddReportFieldNames (17): the account custom fields of kSampleCustomFields
// (table "Accounts"), captioned and visible as listed; the dictionary's FieldAlias is the caption
// and Selectable, Searchable and Sortable follow the visibility.
// Currency (3): kSampleCurrencies; the first is the currency of new and sample quotations.
// Quotations (2) of account 5 (kSampleQuotationAccount, North) for its first contact, made by "Anna
// Berg" on D - 20 and D - 5 at 11:00 (QuoteNo by the key rule), each with two priced lines numbered
// 1 and 2 (two of the four lines have notes: kSampleQuotationLineCount, kSampleQuotationNoteCount),
// the header totals summed from them. Projects (3, kSampleProjects): made by the account's owner at
// 12:00 of their day (ProjectId by the key rule), status "Project Ongoing", the account's first
// contact as MainContactNo; each with one row in every detail table (ProjectParts, ProjectTeam with
// that contact as "Main Project Contact", ProjectSalesTeam, ProjectMilestones, ProjectActivities:
// an open activity for "Petra Sand", who is no user, due D + 7). Accounts 1 and 5 have none. The
// sales plan and forecast of "Anna Berg" (the personal-mode user) for D's calendar year Y:
// PlanForecast (4, kSamplePlanLines): lines dated 1 January Y, Value = unit cost x Qty, no
// discount; PlanInfo (1): year Y, AnnualTotal = the lines' sum (kSampleSalesTarget), quarter
// trends 20/25/25/30. Forecast (8, kSampleForecastItems): items dated in Y (Month its "mmm"),
// NetSalesPrice = unit cost x Qty less the whole-percent discount, PercentToPlan its whole percent
// of the target, keys by the key rule on days D - 90 .. D - 83; two booked (class B, stage 100),
// one lost (class L, LostOnDate); DateTracker (8): the creation row of each item.
// DisplayDefs (kSampleDisplayDefCount, configuration "Default"): the screen configuration the
// demo shows: every module of the configurator's list (kSampleDisplayModules) visible, one row
// per field of the account, contact and small projects windows (kSampleAccountDisplayFields,
// kSampleContactDisplayFields, kSampleSmallProjectDisplayFields: the names those windows read,
// with captions) "Enabled", and one row without a field for each other module.
// ForecastText (1): the texts of the sales stages and classes (kSampleForecastTexts).
// TableDefs (kSampleSearchCategories): the Search Engine's categories, "Visible".
// DDReportTables (kSampleReportTables) and, after the custom fields, ddReportFieldNames
// (kSampleReportFields): the report designer's dictionary, every field selectable, searchable
// and sortable.
// Everything below belongs to "Anna Berg" (EnteredBy; keys by the key rule on the days given),
// each row with the first contact of its account:
// Opportunities (kSampleOpportunities), SmallProjects (kSampleSmallProjects), VisitReport
// (kSampleVisits, no document yet), EMailHistory (kSampleEMails: "Outgoing" and "Incoming"),
// ActivityLog (kSampleActivityNotes), Campaigns (1, kSampleCampaignName) with CampaignDetails
// (the first contacts of kSampleCampaignAccounts), and ProjectActivities of the first sample
// project for her (kSampleInTrayActivities: open, due D and later), which her In Tray shows.
// Folders (1, kSampleReportFolder) and Items (1, kSampleReportName): the report explorer's report
// of the accounts by region, over a data view the report dictionary gives.
// Contacts' salutations suit their first names (never "Mr" for a woman, "Mrs" or "Ms" for a
// man).
// Everything else (...) stays empty.

#include <array>
#include <string>
#include <string_view>

#include "platform/rtl/date_time.h"

namespace dorvik::setup {

struct SampleCurrency {
  std::string_view country, currency;
  double exchange_rate;
};
inline constexpr std::array<SampleCurrency, 3> kSampleCurrencies = {{
    {"England", "Pounds Sterling", 1.0},
    {"Ireland", "Euro", 1.17},
    {"United States", "US Dollars", 1.27},
}};

inline constexpr int kSampleUserCount = 4;
inline constexpr int kSampleRegionRowCount = 10;
inline constexpr int kSampleAccountCount = 50;
inline constexpr int kSampleContactsPerAccount = 2;
inline constexpr int kSampleContactCount = kSampleAccountCount * kSampleContactsPerAccount;
inline constexpr int kSampleEmployeeCount = 8;
inline constexpr int kSampleProductGroupCount = 3;
inline constexpr int kSampleProductCount = 12;
inline constexpr int kSamplePicklistCount = 48;
inline constexpr int kSampleDiaryCount = 12;
inline constexpr int kSampleToDoCount = 13;
inline constexpr int kSampleAccountSearchFieldCount = 19;
inline constexpr int kSampleCustomFieldCount = 17;
inline constexpr int kSampleFieldDefCount =
    kSampleAccountSearchFieldCount + kSampleCustomFieldCount;
inline constexpr int kSampleCurrencyCount = 3;
inline constexpr int kSampleQuotationCount = 2;
inline constexpr int kSampleQuotationAccount = 5;
inline constexpr int kSampleQuotationLineCount = 4;
inline constexpr int kSampleQuotationNoteCount = 2;
// The sample projects: the account (1-based), name, description, customer product, and the day
// (from D) they were made.
struct SampleProject {
  int account;
  std::string_view name, description, customer_product;
  int day_offset;
};
inline constexpr int kSampleProjectCount = 3;
inline constexpr std::array<SampleProject, kSampleProjectCount> kSampleProjects = {{
    {6, "Fleet Telematics", "Trackers for the service fleet", "Vans", -30},
    {6, "Workshop Upgrade", "New diagnostics in both workshops", "Servicing", -10},
    {7, "Press Automation", "Automated plate handling", "Printing Presses", -15},
}};
// The personal user's plan lines and forecast items (products by their index in the price list:
// 0 HW-100 .. 11 SV-330, four in each group).
struct SamplePlanLine {
  int account;  // 1-based
  int product;
  int quantity;
};
inline constexpr std::array<SamplePlanLine, 4> kSamplePlanLines = {{
    {1, 0, 40},   // Desktop Workstation  35,960
    {5, 10, 16},  // Annual Support Contract  24,000
    {9, 5, 38},   // Accounts Package Licence  30,210
    {13, 9, 57},  // Training Day  29,640
}};
inline constexpr int kSamplePlanLineCount = 4;
inline constexpr int kSampleSalesTarget = 119810;  // whole pounds

struct SampleForecastItem {
  int account;  // 1-based
  int product;
  int quantity;
  int discount;  // whole percent
  int stage;
  std::string_view classification;
  int month, day;  // the order date in D's year
  std::string_view competitor;
};
inline constexpr std::array<SampleForecastItem, 9> kSampleForecastItems = {{
    {25, 4, 20, 15, 100, "B", 1, 22, ""},              // 4,233
    {1, 0, 10, 5, 100, "B", 2, 14, "Nordic Systems"},  // 8,540.50
    {5, 10, 2, 0, 75, "F", 3, 20, ""},                 // 3,000
    {9, 5, 12, 10, 55, "U", 4, 11, "Ledgerline"},      // 8,586
    {29, 11, 1, 0, 0, "L", 5, 8, "Migrate Ltd"},       // 980
    {13, 1, 5, 0, 45, "P", 6, 6, ""},                  // 5,995
    {17, 9, 4, 0, 20, "P", 9, 19, ""},                 // 2,080
    {21, 3, 6, 0, 75, "F", 11, 3, ""},                 // 1,674
    // A second Desktop Workstation in the first quarter: the most forecasted product.
    {33, 0, 3, 0, 45, "P", 3, 25, ""},  // 2,697
}};
inline constexpr int kSampleForecastCount = 9;

// The texts of ForecastText's fields.
struct SampleForecastText {
  const char* field;
  std::string_view text;
};
inline constexpr std::array<SampleForecastText, 11> kSampleForecastTexts = {{
    {"Sales0Per", "0% - The sale is lost or not yet qualified."},
    {"Sales20Per", "20% - A sales lead: a need has been found and a contact made."},
    {"Sales45Per", "45% - An opportunity: the customer has asked for a proposal."},
    {"Sales55Per", "55% - A proposal has been sent and is being considered."},
    {"Sales75Per", "75% - Forecast commit: the order is expected this period."},
    {"Sales100Per", "100% - Booked: the order has been received."},
    {"LLost", "L - Lost: the business went elsewhere or will not happen."},
    {"PPipeline", "P - Pipeline: worth following, not yet likely this period."},
    {"UUpside", "U - Upside: may close this period if things go well."},
    {"FForecasted", "F - Forecasted: expected to close this period."},
    {"BBooked", "B - Booked: the order is in."},
}};

// The Search Engine's categories: the key (its number keeps the order the search offers them
// in), the table, the client dataset.
struct SampleSearchCategory {
  std::string_view table_name, real_table_name, dataset;
};
inline constexpr std::array<SampleSearchCategory, 9> kSampleSearchCategories = {{
    {"10Accounts", "Accounts", "cdsAccounts"},
    {"11Contacts", "Contacts", "cdsContacts"},
    {"12Diary", "Diary", "cdsDiary"},
    {"13Quotations", "Quotations", "cdsQuotations"},
    {"14Forecast", "Forecast", "cdsForecast"},
    {"15Projects", "Projects", "cdsProjects"},
    {"16Products", "Products", "cdsProducts"},
    {"17ToDo", "ToDo", "cdsToDo"},
    {"18Opportunities", "Opportunities", "cdsOpportunities"},
}};

// The report designer's dictionary.
struct SampleReportTable {
  std::string_view table_name, alias;
};
inline constexpr std::array<SampleReportTable, 4> kSampleReportTables = {{
    {"Accounts", "Accounts"},
    {"Contacts", "Contacts"},
    {"Products", "Price List"},
    {"Opportunities", "Opportunities"},
}};
struct SampleReportField {
  std::string_view table_name, field_name, alias, data_type;
};
inline constexpr std::array<SampleReportField, 24> kSampleReportFields = {{
    {"Accounts", "AccountName", "Account Name", "String"},
    {"Accounts", "City", "City", "String"},
    {"Accounts", "Region", "Region", "String"},
    {"Accounts", "Market", "Market", "String"},
    {"Accounts", "Status", "Status", "String"},
    {"Accounts", "SwitchBoard", "Switchboard", "String"},
    {"Accounts", "DorvikName", "Dorvik Name", "String"},
    {"Contacts", "AccountName", "Account Name", "String"},
    {"Contacts", "FullName", "Full Name", "String"},
    {"Contacts", "JobTitle", "Job Title", "String"},
    {"Contacts", "DirectDial", "Direct Dial", "String"},
    {"Contacts", "EMail", "E-Mail", "String"},
    {"Products", "PartNo", "Part No", "String"},
    {"Products", "Description", "Description", "String"},
    {"Products", "GroupRef", "Product Group", "String"},
    {"Products", "UnitCost", "List Price", "Currency"},
    {"Products", "ProductType", "Product Type", "String"},
    {"Opportunities", "AccountName", "Account Name", "String"},
    {"Opportunities", "KeyContactName", "Key Contact", "String"},
    {"Opportunities", "MainProductInterestDes", "Product", "String"},
    {"Opportunities", "ExpPriceValue", "Expected Price", "Currency"},
    {"Opportunities", "TargetSignatureDate", "Target Signature Date", "Date"},
    {"Opportunities", "ConfidenceLevel", "Confidence", "String"},
    {"Opportunities", "EnteredBy", "Entered By", "String"},
}};

// The personal user's opportunities: the account (1-based, in her region North), the product,
// the day (from D) she entered it, the days to the target signature, values in whole pounds.
struct SampleOpportunity {
  int account;
  int product;
  int day_offset;
  int signature_in_days;
  int expected_value, quoted_value, volume;
  std::string_view confidence, report_type, note;
};
inline constexpr std::array<SampleOpportunity, 3> kSampleOpportunities = {{
    {1, 1, -25, 40, 12000, 13190, 10, "50%", "Sales Meeting/", "Notebooks for the field staff"},
    {9, 5, -14, 60, 8000, 8745, 11, "25%", "Weekly/", "A second accounts package site"},
    {13, 10, -6, 30, 4500, 4500, 3, "75%", "", "Support for the new workshop"},
}};

struct SampleSmallProject {
  int account;
  int product;
  int day_offset;
  int appointment_in_days;
  bool quotation_done;
  std::string_view name, call_type;
};
inline constexpr std::array<SampleSmallProject, 2> kSampleSmallProjects = {{
    {1, 2, -9, 2, false, "Printer replacement", "Appointment"},
    {9, 8, -4, 5, true, "Server installation", "Follow Up"},
}};

struct SampleVisit {
  int account;
  int day_offset;
  std::string_view title;
};
inline constexpr std::array<SampleVisit, 2> kSampleVisits = {{
    {1, -8, "Quarterly review with the managing director"},
    {5, -3, "Site survey for the support contract"},
}};

struct SampleEMail {
  int account;
  int day_offset;
  std::string_view status, subject, message;
};
inline constexpr std::array<SampleEMail, 2> kSampleEMails = {{
    {1, -6, "Outgoing", "Notebook prices", "Please find our prices for the notebooks attached."},
    {1, -5, "Incoming", "Re: Notebook prices", "Thank you, we will come back to you next week."},
}};

struct SampleActivityNote {
  int account;
  int day_offset;
  std::string_view reference, note;
};
inline constexpr std::array<SampleActivityNote, 3> kSampleActivityNotes = {{
    {1, -10, "Phone call", "Asked about notebooks for the field staff"},
    {1, -7, "Meeting", "Met the managing director on site"},
    {5, -2, "Phone call", "Agreed a date for the site survey"},
}};

// The report explorer's one report, in its one folder: the accounts by region, its data view the
// SELECT the dictionary gives for three of the Accounts fields sorted by region.
inline constexpr char kSampleReportFolder[] = "Sales Reports";
inline constexpr char kSampleReportName[] = "Accounts By Region";
inline constexpr char kSampleExplorerReportTemplate[] =
    R"dorvik_rtm(<?xml version="1.0" encoding="UTF-8"?>
<dorvik-report version="1" pipeline="dvAccounts">
 <page paper="a4" width="210" height="297" margin-left="10" margin-top="10" margin-right="10" margin-bottom="10"/>
 <dataview name="dvAccounts">SELECT "AccountName", "City", "Region" FROM "Accounts" ORDER BY "Region"</dataview>
 <band kind="page-header" name="ppHeaderBand1" height="16">
  <label name="ppTitle" width="120" height="8" font-size="14" bold="true" caption="Accounts By Region"/>
  <label name="ppLabel1" top="10" width="90" height="5" bold="true" caption="Account Name"/>
  <label name="ppLabel2" left="95" top="10" width="50" height="5" bold="true" caption="City"/>
  <label name="ppLabel3" left="150" top="10" width="40" height="5" bold="true" caption="Region"/>
 </band>
 <band kind="detail" name="ppDetailBand1" height="6">
  <datatext name="ppDBText1" width="90" height="5" pipeline="dvAccounts" field="AccountName"/>
  <datatext name="ppDBText2" left="95" width="50" height="5" pipeline="dvAccounts" field="City"/>
  <datatext name="ppDBText3" left="150" width="40" height="5" pipeline="dvAccounts" field="Region"/>
 </band>
 <band kind="page-footer" name="ppFooterBand1" height="8">
  <sysvar name="ppSystemVariable1" left="140" top="2" width="50" height="5" variable="page-of-pages" alignment="right"/>
 </band>
</dorvik-report>
)dorvik_rtm";

inline constexpr char kSampleCampaignName[] = "Support contracts launch";
inline constexpr std::array<int, 2> kSampleCampaignAccounts = {1, 5};

// Project activities of the first sample project for the personal user.
struct SampleInTrayActivity {
  std::string_view description;
  int due_in_days;
};
inline constexpr std::array<SampleInTrayActivity, 2> kSampleInTrayActivities = {{
    {"Confirm the tracker quantities", 0},
    {"Book the installation team", 4},
}};

// The soft-deleted account (1-based) and the in-active one.
inline constexpr int kSampleDeletedAccount = 50;
inline constexpr int kSampleInActiveAccount = 49;
inline constexpr char kSamplePassword[] = "Lanterns";

inline constexpr std::array<std::string_view, kSampleUserCount> kSampleUsers = {
    "Anna Berg", "Daniel Frost", "Maria Lind", "Tomas Holm"};
inline constexpr std::array<std::string_view, 4> kSampleRegions = {"North", "South", "East",
                                                                   "West"};
inline constexpr std::array<std::string_view, kSampleAccountCount> kSampleAccountNames = {
    "Abbotsford Engineering", "Abbotsford Tooling",   "Abbotsford Castings",
    "Alder Valley Foods",     "Ashgrove Logistics",   "Barnfield Motors",
    "Beacon Hill Printing",   "Birchwood Dental",     "Blackwater Marine",
    "Brightmoor Schools",     "Carrick Textiles",     "Castlegate Finance",
    "Cedar Point Hotels",     "Claybrook Ceramics",   "Coldharbour Farms",
    "Crossways Pharmacy",     "Dunmore Plastics",     "Eastgate Builders",
    "Elmstead Garden Centre", "Fairlie Optics",       "Fernhill Electronics",
    "Foxley Packaging",       "Glenrock Water",       "Greystone Insurance",
    "Hallam Steel",           "Harbour Lights Media", "Hartwell Clinics",
    "Hazelmere Bakeries",     "Highfield Academy",    "Ironbridge Software",
    "Juniper Travel",         "Kestrel Aviation",     "Kingsmead Retail",
    "Lakeside Laboratories",  "Larkspur Cosmetics",   "Linton Paper Mills",
    "Marston Brewery",        "Meadowbank Care",      "Millbrook Furniture",
    "Northcote Chemicals",    "Oakridge Pumps",       "Pennine Haulage",
    "Queensway Opticians",    "Redcliffe Glass",      "Riverside Veterinary",
    "Saltmarsh Fisheries",    "Stonebridge Security", "Thornbury Timber",
    "Westfield Garages",      "Yewdale Instruments",
};

// The account fields the account window searches by, with the captions users choose them by.
struct SampleFieldDef {
  std::string_view caption;
  std::string_view field_name;
  int size;
};
inline constexpr std::array<SampleFieldDef, kSampleAccountSearchFieldCount>
    kSampleAccountSearchFields = {{
        {"Dorvik Name", "DorvikName", 30},
        {"Account Name", "AccountName", 50},
        {"Address 1", "Address1", 35},
        {"Address 2", "Address2", 35},
        {"Address 3", "Address3", 35},
        {"City", "City", 30},
        {"Country", "Country", 20},
        {"County", "County", 30},
        {"Fax", "Fax", 20},
        {"Global Dorvik Name", "GlobalDorvikName", 30},
        {"Internal Sales Contact Name", "IntSalesContactName", 30},
        {"Market", "Market", 30},
        {"Master Account Name", "MasterAccountName", 50},
        {"Postcode / Zip", "Postcode", 20},
        {"Region", "Region", 30},
        {"Status", "Status", 50},
        {"Switchboard", "SwitchBoard", 20},
        {"Technical Support Contact Name", "TechSupportContactName", 30},
        {"Website Address", "WebAddress", 100},
    }};

// The account custom fields as an installation has named them: the text fields of the "Others"
// tab, then the numbers, dates and short notes of "Others2".
struct SampleCustomField {
  std::string_view field_name;
  std::string_view caption;
  std::string_view field_type;
  int size;
  bool visible;
};
inline constexpr std::array<SampleCustomField, kSampleCustomFieldCount> kSampleCustomFields = {{
    {"sCustom1", "Sector", "String", 50, true},
    {"sCustom2", "Lead Source", "String", 50, true},
    {"sCustom3", "Partner", "String", 50, true},
    {"sCustom4", "Territory", "String", 50, true},
    {"sCustom5", "Buying Cycle", "String", 50, true},
    {"sCustom6", "Contract Type", "String", 50, true},
    {"sCustom7", "sCustom7", "String", 50, false},
    {"sCustom8", "sCustom8", "String", 50, false},
    {"nCustom1", "Sites", "Float", 8, true},
    {"nCustom2", "Users", "Float", 8, true},
    {"nCustom3", "Credit Limit", "Float", 8, true},
    {"nCustom4", "nCustom4", "Float", 8, false},
    {"nCustom5", "nCustom5", "Float", 8, false},
    {"dCustom1", "Next Review", "Date", 4, true},
    {"dCustom2", "Contract Renewal", "Date", 4, true},
    {"dCustom3", "dCustom3", "Date", 4, false},
    {"CustomShortNotes", "Short Notes", "String", 250, true},
}};

// The modules of the screen configuration, in the configurator's order.
inline constexpr std::array<std::string_view, 19> kSampleDisplayModules = {
    "Accounts",       "Contacts",      "Diary",         "To Do",          "Pending",
    "Small Projects", "Projects",      "Quotations",    "Sales Forecast", "Reports",
    "Mail Merge",     "Price List",    "Employees",     "Currency",       "Visit Report",
    "Install Base",   "Opportunities", "Sales Meeting", "Account History"};
struct SampleDisplayField {
  std::string_view field_name;
  std::string_view caption;
};
inline constexpr std::array<SampleDisplayField, 31> kSampleAccountDisplayFields = {{
    {"AccountName", "Account Name"},
    {"Address1", "Address 1"},
    {"Address2", "Address 2"},
    {"Address3", "Address 3"},
    {"City", "City"},
    {"County", "County"},
    {"Postcode", "Postcode / Zip"},
    {"Switchboard", "Switchboard"},
    {"Fax", "Fax"},
    {"Region", "Region"},
    {"Country", "Country"},
    {"WebAddress", "Website Address"},
    {"WebAddressButton", "Website Button"},
    {"DorvikName", "Dorvik Name"},
    {"IntSalesContactName", "Internal Sales Contact Name"},
    {"GlobalDorvikName", "Global Dorvik Name"},
    {"TechSupportContactName", "Technical Support Contact Name"},
    {"StrategicAccountYN", "Strategic Account"},
    {"GlobalAccountYN", "Global Account"},
    {"GlobalDorvikYN", "Global Dorvik Account"},
    {"Market", "Market"},
    {"Status", "Status"},
    {"AnnualTurnover", "Annual Turnover"},
    {"TotalEmployees", "Total Employees"},
    {"MasterAccountYN", "Master Account"},
    {"SubsidaryYN", "Subsidiary Account"},
    {"MasterAccountName", "Master Account Name"},
    {"Notes", "Notes"},
    {"InActive", "In Active"},
    {"InActiveReason", "In Active Reason"},
    {"NotesTimeStampButton", "Notes Time Stamp Button"},
}};
inline constexpr std::array<SampleDisplayField, 44> kSampleContactDisplayFields = {{
    {"Salutation", "Salutation"},
    {"FirstName", "First Name"},
    {"Surname", "Surname"},
    {"SwitchBoard", "Switchboard"},
    {"Home", "Home"},
    {"DirectDial", "Direct Dial"},
    {"Mobile", "Mobile"},
    {"Fax", "Fax"},
    {"JobTitle", "Job Title"},
    {"EMail", "E-Mail"},
    {"PAName", "PA Name"},
    {"PADirectDial", "PA Direct Dial"},
    {"PAEMail", "PA E-Mail"},
    {"Department", "Department"},
    {"Division", "Division"},
    {"ContactGrade", "Contact Grade"},
    {"Manager", "Manager"},
    {"Interest", "Interest"},
    {"InActive", "In Active"},
    {"InActiveReason", "In Active Reason"},
    {"ProductInterest1", "Product Interest 1"},
    {"ProductInterest2", "Product Interest 2"},
    {"ProductInterest3", "Product Interest 3"},
    {"ProductInterest4", "Product Interest 4"},
    {"ProductInterest5", "Product Interest 5"},
    {"ProductInterest6", "Product Interest 6"},
    {"ProductInterest7", "Product Interest 7"},
    {"ProductInterest8", "Product Interest 8"},
    {"ProductInterest9", "Product Interest 9"},
    {"ProductInterest10", "Product Interest 10"},
    {"Competitor1", "Competitor 1"},
    {"Competitor2", "Competitor 2"},
    {"Competitor3", "Competitor 3"},
    {"Competitor4", "Competitor 4"},
    {"Competitor5", "Competitor 5"},
    {"Competitor6", "Competitor 6"},
    {"Alignment1", "Alignment 1"},
    {"Alignment2", "Alignment 2"},
    {"Alignment3", "Alignment 3"},
    {"Alignment4", "Alignment 4"},
    {"Alignment5", "Alignment 5"},
    {"Alignment6", "Alignment 6"},
    {"DocumentsButton", "Documents Button"},
    {"PendingTab", "Pending Tab"},
}};
inline constexpr std::array<SampleDisplayField, 34> kSampleSmallProjectDisplayFields = {{
    {"AccountName", "Account Name"},
    {"ContactName", "Contact Name"},
    {"Address1", "Address 1"},
    {"Address2", "Address 2"},
    {"Address3", "Address 3"},
    {"City", "City"},
    {"County", "County"},
    {"Postcode", "Postcode/Zip"},
    {"Product", "Product"},
    {"CallType", "Call Type"},
    {"Presentation", "Presentation Done"},
    {"PresentationSaleMade", "Presentation Sale Made"},
    {"Demonstration", "Demonstration Done"},
    {"DemonstrationSaleMade", "Demonstration Sale Made"},
    {"AppointmentDate", "Appointment Date"},
    {"AppointmentTime", "Appointment Time"},
    {"QuotationDone", "Quotation Done"},
    {"FollowUpDate", "Follow Up Date"},
    {"KeyCompetitor", "Key Competitor"},
    {"CompellingEvent", "Compelling Event"},
    {"DecisionMaker", "Decision Maker"},
    {"LastUpdated", "Last Updated"},
    {"ContractRenewalDate", "Contract Renewal Date"},
    {"EquipmentInPlace", "3rd Party Equipment in place"},
    {"POExpectedDate", "P/O Expected Date"},
    {"POExpectedValue", "P/O Expected Value"},
    {"POActualDate", "P/O Actual Date"},
    {"POActualValue", "P/O Actual Value"},
    {"POReceivedBy", "P/O Received By"},
    {"LostOrderReason", "Reason for lost order"},
    {"LostToCompetitor", "Lost to competitor"},
    {"CompetitorPrice", "Competitor Price"},
    {"ViewByAccountSearch", "View By Account Name"},
    {"ViewAllProjectsCheckBox", "View All Projects"},
}};
inline constexpr int kSampleDisplayDefCount =
    static_cast<int>(kSampleDisplayModules.size() - 3 + kSampleAccountDisplayFields.size() +
                     kSampleContactDisplayFields.size() + kSampleSmallProjectDisplayFields.size());

// Fills the sample data into the (empty) tables of the table directory `table_folder`, with
// every date relative to `day` (its time of day is ignored). Raises the engine's errors.
void FillSampleData(const std::string& table_folder, TDateTime day);

// The first table the sample data fills that holds rows already; "" when they are all empty
// (then FillSampleData may run).
std::string FirstFilledSampleTable(const std::string& table_folder);

}  // namespace dorvik::setup
