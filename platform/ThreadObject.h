// An object of the library's own for each thread that uses it: made at the thread's first use,
// deleted when the thread ends.
//
// On Windows it is no thread_local object. mingw-w64 emulates thread-local storage, and at a
// thread's end it frees the storage of such an object before the object's destructor has run: the
// destructor then reads memory that another thread may have been given meanwhile, and frees
// whatever pointer it finds there (a corrupt heap; under wine a host that never exits). There the
// object lives on the heap, named by a key of the thread library whose destructor deletes it.
#pragma once

namespace plat {

#ifdef _WIN32
// A key of the thread library whose destructor is Delete. Made once and never deleted: the
// library that makes one stays loaded from then on, so that Delete is still there when the last
// thread that set a value ends.
class ThreadKey {
public:
  explicit ThreadKey(void (*Delete)(void*));
  ThreadKey(const ThreadKey&) = delete;
  ThreadKey& operator=(const ThreadKey&) = delete;

  // This thread's value, null until Set.
  void* Get() const;
  void Set(void* Value) const;

private:
  unsigned Key;
};
#endif

// This thread's T. A thread that has ended has none any more; one that calls again while it
// ends (from a thread-exit destructor of its own) gets a new one.
template <class T> T& ThreadObject() {
#ifdef _WIN32
  static const ThreadKey* key = new ThreadKey([](void* Object) { delete static_cast<T*>(Object); });
  void* object = key->Get();
  if (object == nullptr) {
    object = new T();
    key->Set(object);
  }
  return *static_cast<T*>(object);
#else
  thread_local T object;
  return object;
#endif
}

} // namespace plat
