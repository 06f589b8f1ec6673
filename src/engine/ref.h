// Handles: weak references to engine objects that know whether the object
// is still alive.
#pragma once

#include <atomic>
#include <cstdint>

namespace eng {

// ---------------------------------------------------------------- handles

// A weak reference that knows whether its object is still alive. Ids are
// never reused within a process, so a handle to an object of an unloaded
// scene (or of an engine that is gone) reads as empty.
bool object_alive(uint64_t id);

namespace detail {
// Moves whenever objects are freed: until then a handle found alive still
// points at its object and need only ask whether it was destroyed.
inline std::atomic<uint64_t> frees{0};
}  // namespace detail

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(T* p);  // NOLINT: implicit from a pointer, like a scene reference
  T* get() const;
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  void reset() { ptr_ = nullptr, id_ = 0; }
  bool operator==(const Ref& o) const { return get() == o.get(); }

 private:
  T* ptr_ = nullptr;
  uint64_t id_ = 0;
  mutable uint64_t seen_ = ~uint64_t{0};  // detail::frees when last found alive
};

// Class-wide registration: a new object takes the slot only if no live object
// holds it. A later copy is neither registered nor removes the first.
template <class T>
bool register_instance(Ref<T>& slot, T* self) {
  if (slot) return false;
  slot = Ref<T>(self);
  return true;
}

}  // namespace eng
