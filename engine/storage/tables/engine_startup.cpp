#include "engine/storage/tables/engine_startup.h"

#include "engine/base/collation.h"
#include "engine/base/errors.h"
#include "engine/expr/exp_token.h"
#include "engine/storage/files/file_list.h"
#include "engine/storage/formats/records_bitmap.h"

namespace dorvik::marl {

namespace {

bool g_started = false;
// Owned by the engine between InitEngine and DoneEngine.
TDataSession* g_default_session = nullptr;
TDataSession* g_current_session = nullptr;

}  // namespace

void InitEngine() {
  if (g_started) return;
  g_started = true;
  InitEngineGlobals();
  g_default_session = new TDataSession(false);
  g_current_session = g_default_session;
}

void DoneEngine() {
  if (!g_started) return;
  // The default session is the engine's own; a session made by CreateEngineSession belongs to
  // its creator, so only the default one is freed here even if another is current.
  delete g_default_session;
  g_default_session = nullptr;
  g_current_session = nullptr;
  DoneEngineGlobals();
  g_started = false;
}

void InitEngineGlobals() {
  MakeRecordsBitmapPool();
  LanguageCharMaps();
  MakeFileList();
  InitExpTokenPool();
}

void DoneEngineGlobals() {
  DoneExpTokenPool();
  FreeFileList();
  ReleaseLanguageCharMaps();
  FreeRecordsBitmapPool();
}

bool EngineStarted() { return g_started; }

TDataSession* GetDefaultEngineSession() {
  if (!g_started) RaiseEngineError(MARL_NOTINITIALIZED, "", "", "", "", "", "", "");
  return g_current_session;
}

void SetCurrentEngineSession(TDataSession* session) { g_current_session = session; }

std::unique_ptr<TDataSession> CreateEngineSession() {
  return std::make_unique<TDataSession>(false);
}

void FreeEngineSession(std::unique_ptr<TDataSession>& session) {
  if (!session) return;
  if (session.get() == g_current_session) g_current_session = g_default_session;
  session.reset();
}

}  // namespace dorvik::marl
