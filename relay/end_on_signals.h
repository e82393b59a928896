#pragma once

#include <functional>

class QObject;

namespace dorvik {

// Makes SIGTERM and SIGINT end a server's event loop instead of the process, so that the program
// closes its tables and saves what it keeps as at any other end. The signal handler only writes
// a byte to a socket pair; the loop reads it and calls `end` (the application's Terminate or
// quit). Call once, with the application object as `owner`, after it exists.
void EndMessageLoopOnSignals(QObject& owner, std::function<void()> end);

}  // namespace dorvik
