/*
 * Lists an account's projects in a box and lets the user tick the parts of one of them. Both
 * functions work through the data module's shared datasets, so they move the current project and
 * reload its parts for everyone using that module. TickProjectParts searches the projects as they
 * are loaded, so the account's projects have to be open before it is called.
 */
#include "client/forecast/plan/project_choice.h"

#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "client/forecast/plan/dlg_existing_projects.h"

namespace dorvik::forecast {

void ListAccountProjects(TdmDbiSoloDorvik& dm, const std::string& company, QComboBox& box) {
  if (company.empty()) return;
  TRelayClientDataSet& projects = dm.cdsProjects;
  // With the handler detached, the loop below can step through the projects without loading
  // details for each one.
  projects.AfterScroll = nullptr;
  // Moving to a project loads its details again afterwards, also when the load failed.
  struct Reattach {
    TdmDbiSoloDorvik& dm;
    ~Reattach() {
      dm.cdsProjects.AfterScroll = [&dm = dm](TDataSet& d) {
        dm.Navigation().ZBProjectsAfterScroll(d);
      };
    }
  } reattach{dm};
  TDataSet& accounts = dm.AccountList();
  // An early return here or below still attaches the handler again, through the destructor of
  // reattach.
  if (!accounts.Locate("AccountName", Variant(company), 0)) return;
  dm.Navigation().OpenProjectsOfAccount(accounts.FieldByName("AccountNo").AsString());
  if (projects.IsEmpty()) return;
  dm.Navigation().OpenPartsOfProject(projects.FieldByName("ProjectID").AsString());
  // Names are appended to what the box already lists, and the cursor ends past the last project.
  for (projects.First(); !projects.Eof(); projects.Next()) {
    box.addItem(QString::fromStdString(projects.FieldByName("ProjectName").AsString()));
  }
}

std::optional<std::vector<std::string>> TickProjectParts(TdmDbiSoloDorvik& dm,
                                                         const std::string& project, QWidget* owner,
                                                         bool& asked) {
  asked = false;
  TDataSet& projects = dm.cdsProjects;
  if (!projects.Locate("ProjectName", Variant(project), 0)) return std::vector<std::string>{};
  dm.Navigation().OpenPartsOfProject(projects.FieldByName("ProjectID").AsString());
  TDataSet& parts = dm.cdsProjectParts;
  if (!parts.Active() || parts.IsEmpty()) return std::vector<std::string>{};
  std::vector<std::string> descriptions;
  for (parts.First(); !parts.Eof(); parts.Next()) {
    descriptions.push_back(parts.FieldByName("Description").AsString());
  }
  // Set only once a dialog is certain, so the caller can tell an empty list with nothing ticked
  // from one where there was nothing to ask.
  asked = true;
  TfrmForecastProjectParts dialog(owner);
  dialog.SetParts(descriptions);
  if (dialog.ShowModal() != mrOk) return std::nullopt;
  return dialog.TickedParts();
}

}  // namespace dorvik::forecast
