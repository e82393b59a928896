// Choosing a project of an account and ticking its parts, as the forecast window and the sales
// plan window both do before they take parts in: the account's project names listed, and the
// "Project Parts" dialog over the chosen project's parts.
#pragma once

#include <QComboBox>
#include <optional>
#include <string>
#include <vector>

namespace dorvik {

class TdmDbiSoloDorvik;

namespace forecast {

// Adds the ProjectName of every project of the account named `company` (looked up in
// cdsAccountList) to `box`, and opens the first project's parts. The projects' after-scroll
// handler is detached meanwhile and ZBProjectsAfterScroll attached again afterwards, also after
// an error (which passes on). Nothing for an empty or unknown company.
void ListAccountProjects(TdmDbiSoloDorvik& dm, const std::string& company, QComboBox& box);

// The project named `project` made current and its parts opened, then "Project Parts" over their
// descriptions: the ticked ones, top to bottom, after OK; nullopt after Cancel. `asked` is false
// (and the list empty) when there is no such project or it has no parts: no dialog then.
std::optional<std::vector<std::string>> TickProjectParts(TdmDbiSoloDorvik& dm,
                                                         const std::string& project, QWidget* owner,
                                                         bool& asked);

}  // namespace forecast
}  // namespace dorvik
