// The messages the forecast's windows share.
#pragma once

#include <string>

#include "client/core/base/cde_captions.h"
#include "platform/ui/ui_driver.h"

namespace dorvik::forecast::internal {

inline constexpr char kNoPlan[] =
    "You have not created a Plan for the current year\rSelect Sales Plan from the options menu "
    "to create a Sales Plan";

// The information box the forecast's windows say things in.
inline void Inform(const std::string& text) { MessageBox(text, kDorvik, TMsgIcon::Information); }

// A question of the forecast's windows (Yes, No, Cancel): true when answered Yes.
inline bool AskYes(const std::string& text) {
  return MessageBox(text, kDorvik, TMsgIcon::Question, TMsgButtons::YesNoCancel) == mrYes;
}

}  // namespace dorvik::forecast::internal
