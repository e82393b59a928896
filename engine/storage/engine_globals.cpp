#include "engine/storage/engine_globals.h"

#include <memory>
#include <mutex>

#include "engine/sql/exp_token.h"
#include "engine/storage/file_list.h"
#include "engine/storage/languages.h"
#include "engine/storage/records_bitmap.h"

namespace dorvik::marl {
namespace {

struct Globals {
  std::mutex guard;  // guards creation and release of the objects below
  std::unique_ptr<TRecordsBitmapStack> bitmap_pool;
  std::unique_ptr<TLanguageCharMapsList> char_maps;
  std::unique_ptr<TFileList> file_list;
};

Globals& TheGlobals() {
  static Globals* globals = new Globals;  // never freed: used until the process ends
  return *globals;
}

std::recursive_mutex& EngineLock() {
  static std::recursive_mutex* lock = new std::recursive_mutex;
  return *lock;
}

}  // namespace

void InitEngineGlobals() {
  Globals& globals = TheGlobals();
  std::lock_guard<std::mutex> guard(globals.guard);
  if (!globals.bitmap_pool) globals.bitmap_pool = std::make_unique<TRecordsBitmapStack>();
  if (!globals.char_maps) globals.char_maps = std::make_unique<TLanguageCharMapsList>();
  if (!globals.file_list) globals.file_list = std::make_unique<TFileList>();
  InitExpTokenPool();
}

void DoneEngineGlobals() {
  Globals& globals = TheGlobals();
  std::lock_guard<std::mutex> guard(globals.guard);
  DoneExpTokenPool();
  globals.file_list.reset();
  globals.char_maps.reset();
  globals.bitmap_pool.reset();
}

TFileList& FileList() {
  Globals& globals = TheGlobals();
  std::lock_guard<std::mutex> guard(globals.guard);
  if (!globals.file_list) globals.file_list = std::make_unique<TFileList>();
  return *globals.file_list;
}

TRecordsBitmapStack& RecordsBitmapPool() {
  Globals& globals = TheGlobals();
  std::lock_guard<std::mutex> guard(globals.guard);
  if (!globals.bitmap_pool) globals.bitmap_pool = std::make_unique<TRecordsBitmapStack>();
  return *globals.bitmap_pool;
}

TLanguageCharMapsList& LanguageCharMaps() {
  Globals& globals = TheGlobals();
  std::lock_guard<std::mutex> guard(globals.guard);
  if (!globals.char_maps) globals.char_maps = std::make_unique<TLanguageCharMapsList>();
  return *globals.char_maps;
}

void EnterEngineLock() { EngineLock().lock(); }
void LeaveEngineLock() { EngineLock().unlock(); }

}  // namespace dorvik::marl
