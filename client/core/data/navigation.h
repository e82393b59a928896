// TDorvikNavigation: moving the shared datasets to the records of another account, contact,
// project, quotation or opportunity; the questions asked before an unsaved row is left; the
// handlers that keep detail lists in step with their master and sort lists after opening.
//
// To re-run a dataset: close and open it again with its controls disabled, or open it when
// closed. The operations restore the default cursor on every path; errors of the opening pass to
// the caller unless said otherwise. "Asks" is the unsaved-record question of the contacts or
// accounts dataset: Yes posts (a failing post raises and the operation stops), No cancels the
// row's changes.
//
// The data module owns it (dm.Navigation()).
#pragma once

#include <string>

namespace dorvik {

class TDataSet;
class TRelayClientDataSet;
class TdmDbiSoloDorvik;

class TDorvikNavigation {
 public:
  // Requires: `dm` outlives it.
  explicit TDorvikNavigation(TdmDbiSoloDorvik& dm) : dm_(dm) {}
  TDorvikNavigation(const TDorvikNavigation&) = delete;
  TDorvikNavigation& operator=(const TDorvikNavigation&) = delete;

  // Asks about contacts and accounts; cdsAccounts gets the account (nothing is fetched when its
  // current row is that account).
  void GotoAccount(const std::string& account_no);
  // Asks about contacts; cdsContacts gets the account's contacts ("Spurious Account" for an
  // empty number, which has none).
  void OpenContactsOfAccount(const std::string& account_no);
  // Asks about accounts; cdsAccounts gets the account of a contact.
  void OpenAccountOfContact(const std::string& account_no);
  // The projects of an account; nothing is fetched when the current project already has it.
  void OpenProjectsOfAccount(const std::string& account_no);
  // A project's detail list; nothing is fetched when its current row is of that project.
  void OpenPartsOfProject(const std::string& project_id);
  void OpenTeamOfProject(const std::string& project_id);
  void OpenSalesTeamOfProject(const std::string& project_id);
  void OpenMilestonesOfProject(const std::string& project_id);
  void OpenActivitiesOfProject(const std::string& project_id);
  // The five detail lists above, in that order.
  void OpenProjectDetails(const std::string& project_id);
  // Always fetched again, without blobs.
  void OpenQuotationsOfAccount(const std::string& account_no);
  // The quotations of the current account (select options unchanged).
  void OpenQuotationsOfCurrentAccount();
  void OpenQuotationDetails(const std::string& quote_no);
  // Without blobs; an error while opening is swallowed (the dataset stays closed).
  void OpenDocumentsOfContact(const std::string& contact_no);
  // Opens cdsProducts when it is closed.
  void OpenProducts();
  // The account's live opportunities that are neither won nor lost, without memos or blobs.
  void OpenActiveOpportunitiesOfAccount(const std::string& account_no);
  // One opportunity with its memos; OpenOpportunityWithBlobs also with its blobs.
  void OpenOpportunity(const std::string& opportunity_id);
  void OpenOpportunityWithBlobs(const std::string& opportunity_id);
  // In edit or insert state asks "You currently have an active record..." (Yes/No/Cancel): Yes
  // posts, No cancels the edits. Cancel keeps the edits and answers false, so that the caller
  // goes no further; every other way answers true. Errors of the post or cancel are swallowed.
  bool ConfirmSaveActiveRecord(TDataSet& dataset);

  // Dataset handlers (bound by SetupHandlers; the ZB ones are installed by the forecast and plan
  // windows).
  void cdsAccountsBeforeScroll(TDataSet& dataset);
  void cdsProjectsAfterScroll(TDataSet& dataset);
  void ZBProjectsAfterScroll(TDataSet& dataset);
  void cdsQuotationsAfterScroll(TDataSet& dataset);
  void cdsSmallProjectsAfterScroll(TDataSet& dataset);
  void cdsProjectActivitiesFilterRecord(TDataSet& dataset, bool& accept);
  void ZBProjectPartsFilterRecord(TDataSet& dataset, bool& accept);
  void cdsCompetitorInfoFilterRecord(TDataSet& dataset, bool& accept);
  // Binds the handlers above, the master-data rights check of cdsTableDefs and the sorts after
  // opening to the datasets' events.
  void SetupHandlers();

 private:
  // When the dataset is in edit or insert state, asks whether to save it first (Yes posts, No
  // cancels); a failing post raises.
  void ConfirmUnsavedRecord(TDataSet& dataset, const std::string& module_name);
  // Opens a detail dataset with `param` := `key` unless its current row has that `key_field`.
  void OpenDetailsOf(TRelayClientDataSet& dataset, const char* param, const char* key_field,
                     const std::string& key);

  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik
