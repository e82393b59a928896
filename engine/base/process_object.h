#pragma once
// One process-wide engine object: made on first use, or at the engine's start, and freed when the
// engine is shut down. Every table open and close and every cursor asks for such objects several
// times, so the object once made is read without the lock.

#include <atomic>
#include <memory>
#include <mutex>

namespace dorvik::marl {

template <typename T>
class TProcessObject {
 public:
  // The object, made first when missing.
  T& Get() {
    if (T* object = made_.load(std::memory_order_acquire)) return *object;
    std::lock_guard<std::mutex> guard(guard_);
    if (!owner_) owner_ = std::make_unique<T>();
    made_.store(owner_.get(), std::memory_order_release);
    return *owner_;
  }
  // Frees the object. Requires: no other thread is using it.
  void Release() {
    std::lock_guard<std::mutex> guard(guard_);
    made_.store(nullptr, std::memory_order_release);
    owner_.reset();
  }

 private:
  std::mutex guard_;  // guards making and freeing the object
  std::unique_ptr<T> owner_;
  // The object once made; set and cleared under the guard with `owner_`.
  std::atomic<T*> made_{nullptr};
};

}  // namespace dorvik::marl
