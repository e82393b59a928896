#pragma once
// Starting and stopping the engine, and the current engine session.
//
// The engine keeps two process-wide values: whether it has been started and the current session.
// They have no lock of their own: callers (the session components) serialise these calls under
// their session lock.

#include <memory>

#include "engine/storage/tables/engine_session.h"

namespace dorvik::marl {

// Starts the engine once: creates its process-wide objects and the default session, which becomes
// the current session. Does nothing when already started.
void InitEngine();
// Stops the engine: frees the default session, clears the current session and frees the
// process-wide objects, so that a later InitEngine starts afresh. Does nothing when not started.
// Requires: every session made with CreateEngineSession has been freed.
void DoneEngine();
bool EngineStarted();

// The current session. Raises MARL_NOTINITIALIZED when the engine is not started.
TDataSession* GetDefaultEngineSession();
// Makes `session` current; the caller keeps owning it.
void SetCurrentEngineSession(TDataSession* session);

// The process-wide objects alone: the records-bitmap pool, the collation cache, the file list and
// the expression token pool. InitEngine makes them and DoneEngine frees them (the file list with
// every file object still in it); each is made on first use when missing, so code that runs
// before InitEngineGlobals (tests, tools) still finds one.
void InitEngineGlobals();
// Requires: no other thread is using the engine.
void DoneEngineGlobals();

// A new local session, owned by the caller.
std::unique_ptr<TDataSession> CreateEngineSession();
// Frees the session (nothing for null). When it was current, the default session becomes current
// again, so the current session never names a freed one.
void FreeEngineSession(std::unique_ptr<TDataSession>& session);

}  // namespace dorvik::marl
