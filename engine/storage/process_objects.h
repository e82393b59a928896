#pragma once
// The storage half's process-wide objects: the file list and the records-bitmap pool.
// InitEngineGlobals makes them (with the collation cache and the token pool) and DoneEngineGlobals
// frees them (the file list with every file object still in it); the accessors make an object
// that is missing, so code that runs before InitEngineGlobals (tests, tools) still finds one.

namespace dorvik::marl {

class TFileList;
class TRecordsBitmapStack;

void InitEngineGlobals();
// Requires: no other thread is using the engine.
void DoneEngineGlobals();

TFileList& FileList();
TRecordsBitmapStack& RecordsBitmapPool();

}  // namespace dorvik::marl
