#pragma once

namespace dorvik::marl {

// Something a thread keeps from one use to the next, such as the room of a large buffer: freed,
// a large block tends to go back to the system, and each of its pages costs a fault again when
// next written, on some machines more than the work done in it. `Tag` keeps apart the spares of
// one type. Get() is null once the thread's exit has destroyed the spare: what is freed later in
// the exit just frees its own.
template <class T, class Tag>
class TThreadSpare {
 public:
  static T* Get() noexcept { return gone_ ? nullptr : &holder_.value; }

 private:
  struct Holder {
    T value{};
    ~Holder() { gone_ = true; }
  };
  static inline thread_local Holder holder_;
  static inline thread_local bool gone_ = false;
};

}  // namespace dorvik::marl
