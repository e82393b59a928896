// Captions the client's windows share: one home for each text, so that a window added later
// shows the same words as those before it.
#pragma once

namespace dorvik {

// The caption of the client's message boxes.
inline constexpr char kDorvik[] = "Dorvik";
// The caption of the diary's windows and of their message boxes.
inline constexpr char kDorvikDiary[] = "Dorvik Diary";

}  // namespace dorvik
