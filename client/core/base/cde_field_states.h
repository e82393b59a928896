// What configures a window without program changes, shared by the module windows (accounts,
// contacts, small projects) and the custom-field editor: the field states of DisplayDefs
// ("Read Only", "Disabled", "List Off") and the looks they give controls, and the program
// folder's CompDetails.ini.
#pragma once

#include <QColor>
#include <QWidget>
#include <optional>
#include <string>

#include "client/core/base/local_picklist.h"
#include "client/core/base/picklist_locks.h"
#include "engine/include/marl/table.h"
#include "platform/ui/db_controls.h"

namespace dorvik {

inline constexpr char kStateEnabled[] = "Enabled";
inline constexpr char kStateReadOnly[] = "Read Only";
inline constexpr char kStateDisabled[] = "Disabled";
inline constexpr char kStateListOff[] = "List Off";

// The system's colour of inactive caption text has no counterpart here: a muted grey.
inline const QColor kReadOnlyBackground(0xC0, 0xC0, 0xC0);

// The control's background (and its button face) in `colour`.
void SetStateBackground(QWidget* widget, const QColor& colour);
// Black, every character shown as "*".
void MaskStateEdit(TDBEdit* edit);

// An edit in a state: "Read Only" read-only and grey, "Disabled" disabled and masked. True for
// "Disabled" (the page counts it).
bool ApplyEditFieldState(TDBEdit* edit, const std::string& state);

// A pick-list frame: "Read Only" and "Disabled" disable it (its edit read-only and grey, or
// masked); "List Off" sets the locks of the frame's name in `locks`, so that the list opens for
// choosing only. True for "Disabled".
bool ApplyPicklistFieldState(TLocalPicklist* pick, const std::string& state, TPicklistLocks& locks);

// Reads the FieldState of each of the `count` keys of `module_name` from the local DisplayDefs
// table `defs` (opened under its name when closed; names compared exactly) into `states`; a key
// without a row keeps what `states` holds. Raises the engine's error when the table fails.
void ReadDisplayStates(marl::TMarlTable& defs, const std::string& module_name,
                       const char* const* keys, size_t count, std::string* states);

// The program folder's CompDetails.ini (its name in any case) when it exists.
std::optional<std::string> CompDetailsFile();

}  // namespace dorvik
