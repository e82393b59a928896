#pragma once
// The engine's process-wide objects: the file list, the records-bitmap pool, the language map
// cache and the engine lock. InitEngineGlobals creates them and DoneEngineGlobals frees them (the
// file list with every file object still in it); the accessors create an object that is missing,
// so code that runs before InitEngineGlobals (tests, tools) still finds one.

namespace dorvik::marl {

class TFileList;
class TRecordsBitmapStack;
class TLanguageCharMapsList;

void InitEngineGlobals();
// Requires: no other thread is using the engine.
void DoneEngineGlobals();

TFileList& FileList();
TRecordsBitmapStack& RecordsBitmapPool();
TLanguageCharMapsList& LanguageCharMaps();

// The engine's global lock (re-entrant); held while the process's formats are swapped.
void EnterEngineLock();
void LeaveEngineLock();

}  // namespace dorvik::marl
