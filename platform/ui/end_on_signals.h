#pragma once

namespace dorvik {

class TApplication;

// Makes SIGTERM and SIGINT end `app`'s message loop instead of the process, so that the program
// closes its tables and saves what it keeps as at any other end. The signal handler only writes
// a byte to a socket pair; the loop reads it and calls Terminate. Call once, after `app` exists.
void EndMessageLoopOnSignals(TApplication& app);

}  // namespace dorvik
