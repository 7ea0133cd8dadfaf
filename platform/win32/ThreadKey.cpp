#include <pthread.h>
#include <windows.h>

#include <cstdlib>

#include "platform/ThreadObject.h"

namespace plat {

static_assert(sizeof(pthread_key_t) <= sizeof(unsigned), "a key fits");

ThreadKey::ThreadKey(void (*Delete)(void*)) : Key(0) {
  // The module that holds Delete is never unloaded from now on: the thread library calls it at
  // every thread's end.
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(Delete)), &self);
  pthread_key_t key;
  if (pthread_key_create(&key, Delete) != 0) std::abort(); // as a thread_local object that finds no storage
  Key = static_cast<unsigned>(key);
}

void* ThreadKey::Get() const { return pthread_getspecific(static_cast<pthread_key_t>(Key)); }

void ThreadKey::Set(void* Value) const {
  if (pthread_setspecific(static_cast<pthread_key_t>(Key), Value) != 0) std::abort();
}

} // namespace plat
