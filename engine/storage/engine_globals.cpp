#include "engine/storage/engine_globals.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "engine/expr/exp_token.h"
#include "engine/storage/files/file_list.h"
#include "engine/storage/formats/languages.h"
#include "engine/storage/formats/records_bitmap.h"

namespace dorvik::marl {
namespace {

struct Globals {
  std::mutex guard;  // guards creation and release of the objects below
  std::unique_ptr<TRecordsBitmapStack> bitmap_pool;
  std::unique_ptr<TLanguageCharMapsList> char_maps;
  std::unique_ptr<TFileList> file_list;
  // The objects once made, read without the guard: every table open and close and every cursor
  // asks for them several times. Set and cleared under the guard with their objects.
  std::atomic<TRecordsBitmapStack*> made_bitmap_pool{nullptr};
  std::atomic<TLanguageCharMapsList*> made_char_maps{nullptr};
  std::atomic<TFileList*> made_file_list{nullptr};
};

// The object `made` points to; else, under the guard, `owner`'s, made first when missing.
template <typename T>
T& MadeOrMake(Globals& globals, std::atomic<T*>& made, std::unique_ptr<T>& owner) {
  if (T* object = made.load(std::memory_order_acquire)) return *object;
  std::lock_guard<std::mutex> guard(globals.guard);
  if (!owner) owner = std::make_unique<T>();
  made.store(owner.get(), std::memory_order_release);
  return *owner;
}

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
  globals.made_bitmap_pool.store(globals.bitmap_pool.get(), std::memory_order_release);
  globals.made_char_maps.store(globals.char_maps.get(), std::memory_order_release);
  globals.made_file_list.store(globals.file_list.get(), std::memory_order_release);
  InitExpTokenPool();
}

void DoneEngineGlobals() {
  Globals& globals = TheGlobals();
  std::lock_guard<std::mutex> guard(globals.guard);
  DoneExpTokenPool();
  globals.made_file_list.store(nullptr, std::memory_order_release);
  globals.made_char_maps.store(nullptr, std::memory_order_release);
  globals.made_bitmap_pool.store(nullptr, std::memory_order_release);
  globals.file_list.reset();
  globals.char_maps.reset();
  globals.bitmap_pool.reset();
}

TFileList& FileList() {
  Globals& globals = TheGlobals();
  return MadeOrMake(globals, globals.made_file_list, globals.file_list);
}

TRecordsBitmapStack& RecordsBitmapPool() {
  Globals& globals = TheGlobals();
  return MadeOrMake(globals, globals.made_bitmap_pool, globals.bitmap_pool);
}

TLanguageCharMapsList& LanguageCharMaps() {
  Globals& globals = TheGlobals();
  return MadeOrMake(globals, globals.made_char_maps, globals.char_maps);
}

void EnterEngineLock() { EngineLock().lock(); }
void LeaveEngineLock() { EngineLock().unlock(); }

}  // namespace dorvik::marl
