/*
 * Puts two demo templates below a root folder, each only when FileExists finds nothing at its
 * path. The opportunity report is fixed XML text kept here and written as it stands, while the
 * visit report is a Word document built at run time from a list of merge columns. The relative
 * path of each file written is gathered in that order, so a run that finds both files returns an
 * empty list.
 */
#include "tools/setup/sample_templates.h"

#include "client/sales/visits/visit_report_files.h"
#include "platform/office/documents/docx_document.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"

namespace dorvik::setup {

namespace {

// An opportunity for the sales meeting: what it is, for whom, what it is worth and how sure.
constexpr char kOpportunityTemplate[] = R"dorvik_rtm(<?xml version="1.0" encoding="UTF-8"?>
<dorvik-report version="1" pipeline="Opportunities">
 <page paper="letter" width="215.9" height="279.4" margin-left="6.35" margin-top="6.35" margin-right="6.35" margin-bottom="6.35"/>
 <band kind="page-header" name="ppHeaderBand1" height="13.229">
  <label name="ppTitle" width="150" height="9" font-size="16" bold="true" caption="Sales Meeting - Opportunity"/>
 </band>
 <band kind="detail" name="ppDetailBand1" height="70">
  <label name="ppLabel1" top="0" width="55" height="5" caption="Account Name"/>
  <datatext name="ppDBText1" left="58" top="0" width="140" height="5" pipeline="Opportunities" field="AccountName"/>
  <label name="ppLabel2" top="7" width="55" height="5" caption="Key Contact"/>
  <datatext name="ppDBText2" left="58" top="7" width="140" height="5" pipeline="Opportunities" field="KeyContactName"/>
  <label name="ppLabel3" top="14" width="55" height="5" caption="Product"/>
  <datatext name="ppDBText3" left="58" top="14" width="140" height="5" pipeline="Opportunities" field="MainProductInterestDes"/>
  <label name="ppLabel4" top="21" width="55" height="5" caption="Expected Price"/>
  <datatext name="ppDBText4" left="58" top="21" width="50" height="5" pipeline="Opportunities" field="ExpPriceValue"/>
  <label name="ppLabel5" top="28" width="55" height="5" caption="Target Signature Date"/>
  <datatext name="ppDBText5" left="58" top="28" width="50" height="5" pipeline="Opportunities" field="TargetSignatureDate"/>
  <label name="ppLabel6" top="35" width="55" height="5" caption="Confidence"/>
  <datatext name="ppDBText6" left="58" top="35" width="50" height="5" pipeline="Opportunities" field="ConfidenceLevel"/>
  <label name="ppLabel7" top="42" width="55" height="5" caption="Entered By"/>
  <datatext name="ppDBText7" left="58" top="42" width="80" height="5" pipeline="Opportunities" field="EnteredBy"/>
  <label name="ppLabel8" top="49" width="55" height="5" caption="Notes"/>
  <datamemo name="ppDBMemo1" left="58" top="49" width="140" height="15" pipeline="Opportunities" field="CommercialNote" stretch="true"/>
 </band>
 <band kind="page-footer" name="ppFooterBand1" height="13.229">
  <line name="ppLine1" width="203.2" height="1"/>
  <sysvar name="ppSystemVariable1" top="3" width="50" height="5"/>
  <sysvar name="ppSystemVariable2" left="153.2" top="3" width="50" height="5" variable="page-of-pages" alignment="right"/>
 </band>
</dorvik-report>
)dorvik_rtm";

}  // namespace

// `root` and the relative path are simply joined: "/srv/d/" gives "/srv/d/SalesMeeting/...", while
// "/srv/d" would give "/srv/dSalesMeeting/...".
std::vector<std::string> WriteSampleTemplates(const std::string& root) {
  std::vector<std::string> written;
  if (!FileExists(root + kSampleMeetingTemplate)) {
    WriteFileReplacing(root + kSampleMeetingTemplate, kOpportunityTemplate);
    // Noted only once the write has returned. If the second template then fails, the exception
    // takes the list with it, but the first file stays on disk and the next run skips it.
    written.push_back(kSampleMeetingTemplate);
  }
  // Checked apart from the first file, so one lost template comes back without touching the other.
  if (!FileExists(root + kSampleVisitTemplate)) {
    // The merge columns come from a shared constant and not from a copy here, so the template
    // follows it when a column changes.
    TDocxDocument::CreateMergeFieldTemplate("Visit Report", kVisitReportMergeHeader)
        .SaveToFile(root + kSampleVisitTemplate);
    written.push_back(kSampleVisitTemplate);
  }
  return written;
}

}  // namespace dorvik::setup
