/*
 * Holds the storage globals in function-local statics, each built on first use, so the accessors
 * do not depend on the initialization order of other files. InitEngineGlobals makes the objects
 * early.
 */
#include "engine/storage/process_objects.h"

#include "engine/base/collation.h"
#include "engine/base/process_object.h"
#include "engine/expr/exp_token.h"
#include "engine/storage/files/file_list.h"
#include "engine/storage/formats/records_bitmap.h"

namespace dorvik::marl {
namespace {

// Never freed: used until the process ends.
TProcessObject<TFileList>& TheFileList() {
  static auto* object = new TProcessObject<TFileList>;
  return *object;
}
TProcessObject<TRecordsBitmapStack>& TheBitmapPool() {
  static auto* object = new TProcessObject<TRecordsBitmapStack>;
  return *object;
}

}  // namespace

void InitEngineGlobals() {
  TheBitmapPool().Get();
  LanguageCharMaps();
  TheFileList().Get();
  InitExpTokenPool();
}

void DoneEngineGlobals() {
  // Releases in the exact reverse of InitEngineGlobals, so whatever was made later goes before
  // what already existed then.
  DoneExpTokenPool();
  TheFileList().Release();
  ReleaseLanguageCharMaps();
  TheBitmapPool().Release();
}

TFileList& FileList() { return TheFileList().Get(); }

TRecordsBitmapStack& RecordsBitmapPool() { return TheBitmapPool().Get(); }

}  // namespace dorvik::marl
