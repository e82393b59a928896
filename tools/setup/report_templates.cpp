/*
 * Holds the report layouts that setup puts into a new program folder, each as XML text compiled
 * into the program, and hands them out as one list. Nothing here reads or checks the XML or
 * touches the disk: MakeProgramFolder walks the list, looks for each file name without regard to
 * case, and writes the text only where no such file is found. A layout ties its parts together by
 * name, so a group's break-item has to match the name of an item in its detail band. Each text
 * opens directly after the raw string's parenthesis, because an XML declaration may have nothing
 * before it, not even a line break.
 */
#include "tools/setup/report_templates.h"

namespace dorvik::setup {

namespace {

// The built-in layout of the account report, as a template a user can change in the designer.
constexpr char kAccountsTemplate[] = R"dorvik_rtm(<?xml version="1.0" encoding="UTF-8"?>
<dorvik-report version="1" pipeline="Accounts">
 <page paper="a4" width="210" height="297" margin-left="6.35" margin-top="6.35" margin-right="6.35" margin-bottom="6.35"/>
 <band kind="page-header" name="ppHeaderBand1" height="12">
  <label name="ppLabel1" width="80" height="9" font-size="16" bold="true" caption="Accounts"/>
 </band>
 <band kind="detail" name="ppDetailBand1" height="163">
  <label name="ppLabel2" top="0" width="58" height="5" caption="Account Name"/>
  <datatext name="ppDBText1" left="60" top="0" width="137.3" height="5" pipeline="Accounts" field="AccountName"/>
  <label name="ppLabel3" top="6" width="58" height="5" caption="Address 1"/>
  <datatext name="ppDBText2" left="60" top="6" width="137.3" height="5" pipeline="Accounts" field="Address1"/>
  <label name="ppLabel4" top="12" width="58" height="5" caption="Address 2"/>
  <datatext name="ppDBText3" left="60" top="12" width="137.3" height="5" pipeline="Accounts" field="Address2"/>
  <label name="ppLabel5" top="18" width="58" height="5" caption="Address 3"/>
  <datatext name="ppDBText4" left="60" top="18" width="137.3" height="5" pipeline="Accounts" field="Address3"/>
  <label name="ppLabel6" top="24" width="58" height="5" caption="City"/>
  <datatext name="ppDBText5" left="60" top="24" width="137.3" height="5" pipeline="Accounts" field="City"/>
  <label name="ppLabel7" top="30" width="58" height="5" caption="Country"/>
  <datatext name="ppDBText6" left="60" top="30" width="137.3" height="5" pipeline="Accounts" field="Country"/>
  <label name="ppLabel8" top="36" width="58" height="5" caption="Postcode"/>
  <datatext name="ppDBText7" left="60" top="36" width="137.3" height="5" pipeline="Accounts" field="Postcode"/>
  <label name="ppLabel9" top="42" width="58" height="5" caption="County"/>
  <datatext name="ppDBText8" left="60" top="42" width="137.3" height="5" pipeline="Accounts" field="County"/>
  <label name="ppLabel10" top="48" width="58" height="5" caption="Region"/>
  <datatext name="ppDBText9" left="60" top="48" width="137.3" height="5" pipeline="Accounts" field="Region"/>
  <label name="ppLabel11" top="54" width="58" height="5" caption="Switchboard"/>
  <datatext name="ppDBText10" left="60" top="54" width="137.3" height="5" pipeline="Accounts" field="SwitchBoard"/>
  <label name="ppLabel12" top="60" width="58" height="5" caption="Fax"/>
  <datatext name="ppDBText11" left="60" top="60" width="137.3" height="5" pipeline="Accounts" field="Fax"/>
  <datatext name="ppDBText12" left="60" top="66" width="137.3" height="5" pipeline="Accounts" field="WebAddress"/>
  <label name="ppLabel14" top="72" width="58" height="5" caption="Dorvik Name"/>
  <datatext name="ppDBText13" left="60" top="72" width="137.3" height="5" pipeline="Accounts" field="DorvikName"/>
  <label name="ppLabel15" top="78" width="58" height="5" caption="Internal Sales Contact Name"/>
  <datatext name="ppDBText14" left="60" top="78" width="137.3" height="5" pipeline="Accounts" field="IntSalesContactName"/>
  <label name="ppLabel16" top="84" width="58" height="5" caption="Global Dorvik Name"/>
  <datatext name="ppDBText15" left="60" top="84" width="137.3" height="5" pipeline="Accounts" field="GlobalDorvikName"/>
  <label name="ppLabel17" top="90" width="58" height="5" caption="Global Dorvik Email"/>
  <datatext name="ppDBText16" left="60" top="90" width="137.3" height="5" pipeline="Accounts" field="GlobalDorvikEMail"/>
  <label name="ppLabel18" top="96" width="58" height="5" caption="Technical Support Name"/>
  <datatext name="ppDBText17" left="60" top="96" width="137.3" height="5" pipeline="Accounts" field="TechSupportContactName"/>
  <label name="ppLabel19" top="102" width="58" height="5" caption="Technical Support Email :"/>
  <datatext name="ppDBText18" left="60" top="102" width="137.3" height="5" pipeline="Accounts" field="TechSupportContactEMail"/>
  <label name="ppLabel20" top="108" width="58" height="5" caption="Market"/>
  <datatext name="ppDBText19" left="60" top="108" width="137.3" height="5" pipeline="Accounts" field="Market"/>
  <label name="ppLabelNotes" top="114" width="58" height="5" caption="Notes"/>
  <datamemo name="ppDBMemo1" left="60" top="114" width="137.3" height="20" pipeline="Accounts" field="Notes" stretch="true"/>
  <label name="ppLabelCheck1" top="136" width="58" height="5" caption="Global Account Yes/No"/>
  <checkbox name="ppDBCheckBox1" left="60" top="136" width="4" height="4" pipeline="Accounts" field="GlobalAccountYN"/>
  <label name="ppLabelCheck2" top="142" width="58" height="5" caption="Strategic Account Yes/No"/>
  <checkbox name="ppDBCheckBox2" left="60" top="142" width="4" height="4" pipeline="Accounts" field="StrategicAccountYN"/>
  <label name="ppLabelCheck3" top="148" width="58" height="5" caption="Global Dorvik Yes/No"/>
  <checkbox name="ppDBCheckBox3" left="60" top="148" width="4" height="4" pipeline="Accounts" field="GlobalDorvikYN"/>
 </band>
 <band kind="page-footer" name="ppFooterBand1" height="10">
  <line name="ppLine1" width="197.3" height="1"/>
  <sysvar name="ppSystemVariable1" top="2" width="50" height="5"/>
  <sysvar name="ppSystemVariable2" left="147.3" top="2" width="50" height="5" variable="page-of-pages" alignment="right"/>
 </band>
</dorvik-report>
)dorvik_rtm";

// The contacts letter: one page a selected contact, the address block over the letter text,
// which takes the contact row's fields; a new page when the account changes.
constexpr char kContactsLetterTemplate[] = R"dorvik_rtm(<?xml version="1.0" encoding="UTF-8"?>
<dorvik-report version="1" pipeline="ConPipeline">
 <page paper="letter" width="215.9" height="279.4" margin-left="6.35" margin-top="6.35" margin-right="6.35" margin-bottom="6.35"/>
 <group name="ppGroup3" break-item="ppDBText8" new-page="true">
  <band kind="group-header" name="ppGroup3Header" height="0"/>
  <band kind="group-footer" name="ppGroup3Footer" height="0"/>
 </group>
 <band kind="detail" name="ppConDetailBand" height="266">
  <datatext name="ppDBText8" width="60" height="5" visible="false" pipeline="ConPipeline" field="AccountName"/>
  <memo name="ConMailMergeMemo" left="20" top="80" width="120" height="40" font-family="Times New Roman" stretch="true"/>
  <richtext name="ppConRichText" left="19.25" top="125" width="175" height="20" font-family="Times New Roman" mail-merge="true" merge-pipeline="ConPipeline" stretch="true"/>
 </band>
</dorvik-report>
)dorvik_rtm";

// The search letter: one page a row of the filtered search; the hidden label carries the row's
// account, so that each account starts a page.
constexpr char kSearchLetterTemplate[] = R"dorvik_rtm(<?xml version="1.0" encoding="UTF-8"?>
<dorvik-report version="1" pipeline="TestPipeline">
 <page paper="letter" width="215.9" height="279.4" margin-left="6.35" margin-top="6.35" margin-right="6.35" margin-bottom="6.35"/>
 <group name="ppGroup1" break-item="ppInvisibleGroupLable" new-page="true">
  <band kind="group-header" name="ppGroup1Header" height="0"/>
  <band kind="group-footer" name="ppGroup1Footer" height="0"/>
 </group>
 <band kind="detail" name="ppDetailBand2" height="266">
  <label name="ppInvisibleGroupLable" width="30" height="5" visible="false"/>
  <memo name="ppTestMemo" left="20" top="80" width="120" height="40" font-family="Times New Roman" stretch="true"/>
  <richtext name="ppTestRichText" left="19.25" top="125" width="175" height="20" font-family="Times New Roman" mail-merge="true" merge-pipeline="TestPipeline" stretch="true"/>
 </band>
</dorvik-report>
)dorvik_rtm";

// The price list: one line a product under the column headings of every page.
constexpr char kPriceListTemplate[] = R"dorvik_rtm(<?xml version="1.0" encoding="UTF-8"?>
<dorvik-report version="1" pipeline="Price_List">
 <page paper="a4" width="210" height="297" margin-left="6.35" margin-top="6.35" margin-right="6.35" margin-bottom="6.35"/>
 <band kind="title" name="ppTitleBand1" height="12">
  <label name="ppLabel1" width="80" height="9" font-size="16" bold="true" caption="Price List"/>
 </band>
 <band kind="page-header" name="ppHeaderBand1" height="8">
  <label name="ppLabel2" top="1" width="40" height="5" bold="true" caption="Part No"/>
  <label name="ppLabel3" left="42" top="1" width="80" height="5" bold="true" caption="Description"/>
  <label name="ppLabel4" left="124" top="1" width="30" height="5" bold="true" caption="Product Type"/>
  <label name="ppLabel5" left="156" top="1" width="15" height="5" bold="true" alignment="right" caption="Pack"/>
  <label name="ppLabel6" left="172" top="1" width="25" height="5" bold="true" alignment="right" caption="Unit Cost"/>
  <line name="ppLine2" top="7" width="197.3" height="1"/>
 </band>
 <band kind="detail" name="ppDetailBand1" height="6">
  <datatext name="ppDBText1" top="0.5" width="40" height="5" field="PartNo"/>
  <datatext name="ppDBText2" left="42" top="0.5" width="80" height="5" field="Description"/>
  <datatext name="ppDBText3" left="124" top="0.5" width="30" height="5" field="ProductType"/>
  <datatext name="ppDBText4" left="156" top="0.5" width="15" height="5" alignment="right" field="PackQuantity"/>
  <datatext name="ppDBText5" left="172" top="0.5" width="25" height="5" alignment="right" field="UnitCost" format="#,##0.00"/>
 </band>
 <band kind="page-footer" name="ppFooterBand1" height="10">
  <line name="ppLine1" width="197.3" height="1"/>
  <sysvar name="ppSystemVariable1" top="2" width="50" height="5"/>
  <sysvar name="ppSystemVariable2" left="147.3" top="2" width="50" height="5" variable="page-of-pages" alignment="right"/>
 </band>
</dorvik-report>
)dorvik_rtm";

// The printed quotation: the heading and addressee, the lines under their headings, the totals.
// The line notes ("InMemLineItems") are left to a template with notes.
constexpr char kBasicQuoteTemplate[] = R"dorvik_rtm(<?xml version="1.0" encoding="UTF-8"?>
<dorvik-report version="1" pipeline="Quotations">
 <page paper="letter" width="215.9" height="279.4" margin-left="6.35" margin-top="6.35" margin-right="6.35" margin-bottom="6.35"/>
 <band kind="detail" name="ppDetailBand1" height="70">
  <label name="ppLabel1" width="100" height="10" font-size="18" bold="true" caption="Quotation"/>
  <datatext name="ppDBText10" left="0" top="11" width="150" height="6" font-size="12" field="QuoteTitle"/>
  <label name="ppLabel2" top="20" width="35" height="5" caption="To"/>
  <datatext name="ppDBText1" left="36" top="20" width="90" height="5" field="ContactName"/>
  <label name="ppLabel3" top="26" width="35" height="5" caption="Comp Name"/>
  <datatext name="ppDBText2" left="36" top="26" width="90" height="5" field="AccountName"/>
  <label name="ppLabel4" left="130" top="20" width="30" height="5" caption="Quote Reference"/>
  <datatext name="ppDBText3" left="161" top="20" width="42" height="5" field="Reference"/>
  <label name="ppLabel5" left="130" top="26" width="30" height="5" caption="Date created"/>
  <datatext name="ppDBText4" left="161" top="26" width="42" height="5" field="Date"/>
  <label name="ppLabel6" left="130" top="32" width="30" height="5" caption="Currency"/>
  <datatext name="ppDBText5" left="161" top="32" width="42" height="5" field="Currency"/>
  <subreport name="ppSubReport1" top="40" width="203.2" height="12" pipeline="QuoteDetails">
   <band kind="title" name="ppSubTitleBand1" height="7">
    <label name="ppLabel10" top="1" width="12" height="5" bold="true" caption="Item"/>
    <label name="ppLabel11" left="13" top="1" width="30" height="5" bold="true" caption="Part No"/>
    <label name="ppLabel12" left="44" top="1" width="62" height="5" bold="true" caption="Description"/>
    <label name="ppLabel13" left="107" top="1" width="14" height="5" bold="true" alignment="right" caption="Qty"/>
    <label name="ppLabel14" left="122" top="1" width="26" height="5" bold="true" alignment="right" caption="List Price"/>
    <label name="ppLabel15" left="149" top="1" width="26" height="5" bold="true" alignment="right" caption="Disc Price"/>
    <label name="ppLabel16" left="176" top="1" width="27" height="5" bold="true" alignment="right" caption="Net Price"/>
    <line name="ppLine10" top="6.5" width="203.2" height="1"/>
   </band>
   <band kind="detail" name="ppSubDetailBand1" height="6">
    <datatext name="ppDBText20" top="0.5" width="12" height="5" field="ItemNo"/>
    <datatext name="ppDBText21" left="13" top="0.5" width="30" height="5" field="PartNo"/>
    <datatext name="ppDBText22" left="44" top="0.5" width="62" height="5" field="Description"/>
    <datatext name="ppDBText23" left="107" top="0.5" width="14" height="5" alignment="right" field="Quantity"/>
    <datatext name="ppDBText24" left="122" top="0.5" width="26" height="5" alignment="right" field="UnitCost" format="#,##0.00"/>
    <datatext name="ppDBText25" left="149" top="0.5" width="26" height="5" alignment="right" field="DiscPrice" format="#,##0.00"/>
    <datatext name="ppDBText26" left="176" top="0.5" width="27" height="5" alignment="right" field="NetPrice" format="#,##0.00"/>
   </band>
  </subreport>
  <line name="ppLine1" top="54" width="203.2" height="1"/>
  <label name="ppLabel20" left="122" top="56" width="53" height="5" caption="Total Other Costs"/>
  <datatext name="ppDBText30" left="176" top="56" width="27" height="5" alignment="right" field="TotalOtherCosts" format="#,##0.00"/>
  <label name="ppLabel21" left="122" top="62" width="53" height="6" bold="true" caption="Grand Total"/>
  <datatext name="ppDBText31" left="176" top="62" width="27" height="6" bold="true" alignment="right" field="GrandTotal" format="#,##0.00"/>
 </band>
 <band kind="page-footer" name="ppFooterBand1" height="10">
  <line name="ppLine2" width="203.2" height="1"/>
  <sysvar name="ppSystemVariable1" top="2" width="50" height="5"/>
  <sysvar name="ppSystemVariable2" left="153.2" top="2" width="50" height="5" variable="page-of-pages" alignment="right"/>
 </band>
</dorvik-report>
)dorvik_rtm";

}  // namespace

// Pairs each layout text above with the file name it is written under. The name is what decides
// whether a folder has the template already: with "PriceList.rtm" or "pricelist.rtm" present,
// setup skips that entry and the file keeps its text. A changed layout therefore reaches new
// folders and those where the file is gone, not a folder that has it. Renaming an entry makes
// setup write the template under the new name and leave the old file beside it. Item positions
// follow the page: A4 leaves 210 - 2 x 6.35 = 197.3 across, which is where a field at 60 with
// width 137.3 ends.
const std::vector<ShippedReportTemplate>& ShippedReportTemplates() {
  // Built on the first call and kept until the program ends; the language makes that first
  // initialization safe between threads. An entry is the file name, the text, then the folder. The
  // first four name no folder and so get what the type gives that member by default; the quotation
  // alone names its own. Setup joins program folder, folder and file name with nothing between
  // them, so a folder given here has to end in '/'. It should also be one that
  // ProgramFolderDirectories lists, since MakeProgramFolder makes those before it comes to the
  // templates. A layout constant added above reaches a program folder only through an entry here.
  static const std::vector<ShippedReportTemplate> templates = {
      {"Accounts.rtm", kAccountsTemplate},
      {"FilteredMailMerge1.rtm", kContactsLetterTemplate},
      {"FilteredMailMerge2.rtm", kSearchLetterTemplate},
      {"PriceList.rtm", kPriceListTemplate},
      {"Basic Quote Without Notes.rtm", kBasicQuoteTemplate, kQuoteTemplateFolder},
  };
  // The caller gets a reference to the one shared list, not a copy, and it stays valid after the
  // return because the list is static. Order carries no dependency between entries, as each is
  // looked up and written separately, but it is the order in which MakeProgramFolder adds the
  // written paths to report_templates_created. With only "Accounts.rtm" already in place, for
  // example, that result holds the other four, starting with FilteredMailMerge1.rtm and ending
  // with the quotation.
  return templates;
}

}  // namespace dorvik::setup
