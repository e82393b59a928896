// The looks a window's configurable field states give its controls (DisplayDefs' "Read Only",
// "Disabled", "List Off"), shared by the account and contact windows.
#pragma once

#include <QColor>
#include <QWidget>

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

}  // namespace dorvik
