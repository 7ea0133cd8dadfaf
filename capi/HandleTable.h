// The objects a C host holds by handle: the drivers of the C interface (capi/Handles.h), the
// forecourts of the simulator's (simc/).
//
// A handle is not the object's address: it names a place in a table of the library's and the
// generation of the object in that place, so a handle that is not, or no longer, a live object
// (released, released twice, never made, or its place taken by a newer object) is told apart
// without touching the memory of an object that is gone. No handle is ever given out twice in
// one load of the library: a place whose last generation has been released is spent and never
// taken again. A handle is as wide as a pointer: a place has 2^42 - 1 generations on a 64-bit
// build (centuries of creates and releases at full speed), 2^22 - 1 on a 32-bit one, where the
// 1023 places serve some 4.29 billion objects in all before creates fail.
//
// Every call on an object holds it for as long as it runs (one atomic step in, one out) and is
// marked as a call of its thread. A release stops new calls at once, waits for the calls of other
// threads that are in progress, runs its owner's closing step, then frees the object. A release
// on a thread that has a call in progress on the object (from inside one of its callbacks) is
// refused: that call still runs in it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "capi/ThisThread.h"

namespace capi {

class HandleTable {
public:
  static constexpr unsigned kPlaceBits = 10;
  static constexpr std::size_t kPlaces = (std::size_t{1} << kPlaceBits) - 1;
  // The last generation of a place: as many as the handle holds above the place, at most 2^42 - 1.
  static constexpr uint64_t kLastGeneration = (UINTPTR_MAX >> kPlaceBits) < (uint64_t{1} << 42) - 1
                                                  ? UINTPTR_MAX >> kPlaceBits
                                                  : (uint64_t{1} << 42) - 1;

  // Name is what the messages call a handle ("driver"), Kind what the objects are ("driver");
  // Delete frees a released object. Made once and never destroyed: a call as late as a host's
  // finalizers finds its table still there.
  HandleTable(const char* Name, const char* Kind, void (*Delete)(void*));
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // Object under a new handle; Complete finishes it (its owner's part) before the handle names
  // it. std::runtime_error when no place is free; whatever Complete raises passes on. Object is
  // the table's once this returns, the caller's when it raises.
  template <class Body> std::uintptr_t Register(void* Object, Body&& Complete) {
    const Reservation reserved = Reserve();
    try {
      Complete();
    } catch (...) {
      Unreserve(reserved);
      throw;
    }
    return Publish(reserved, Object);
  }

  // Releases the object of Handle as above; Closing (may be null) is the owner's step, run with
  // new calls refused and the other threads' calls ended, as a call of this thread (the object's
  // callbacks may call it from there). BadArgument when Handle is not a live object (one being
  // released by another thread included), and when Thread has a call in progress on it.
  void Release(std::uintptr_t Handle, ThreadState& Thread, void (*Closing)(void*));

  // Whether Handle names a live object now.
  bool Live(std::uintptr_t Handle) const;

  // For tests: the next create looks at Place first, which, unless an object lives there, is at
  // Generation from now on (a spent place is taken back into use; 0 keeps its own): a place's
  // last generations without millions of creates and releases.
  void StartNextAt(std::size_t Place, uint64_t Generation);

  class Call;

private:
  // Its own cache line each, so that calls on different objects never contend.
  struct alignas(64) Place {
    std::atomic<uint64_t> State{0};
    std::atomic<void*> Object{nullptr};
  };
  struct Reservation {
    Place* At;
    std::size_t Index;
    uint64_t Generation;
  };

  Reservation Reserve();
  void Unreserve(const Reservation& Reserved);
  std::uintptr_t Publish(const Reservation& Reserved, void* Object);
  Place* PlaceOf(std::uintptr_t Handle, uint64_t& Generation);
  const Place* PlaceOf(std::uintptr_t Handle, uint64_t& Generation) const;
  [[noreturn]] void RefuseDead(std::uintptr_t Handle) const;
  Place& Hold(std::uintptr_t Handle, const ThreadState& Thread);
  void Unhold(Place& P);
  void SetWhenIdle(Place& P, uint64_t From, uint64_t To);

  const char* const Name;
  const char* const Kind;
  void (*const Delete)(void*);
  // Creates and releases take turns here; a release waits here for the calls in progress.
  std::mutex Mutex;
  std::condition_variable Idle;
  std::size_t Next = 0; // where the search for a free place starts: the oldest free one comes first
  Place Places[kPlaces];
};

// A call on a live object: holds it against a release and marks it as a call of Thread while
// the Call lives. BadArgument when Handle is not a live object, or is one being released (unless
// Thread has a call in progress on it: a call made from inside that one belongs to it).
class HandleTable::Call {
public:
  Call(HandleTable& Table, std::uintptr_t Handle, ThreadState& Thread);
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  void* Object() const { return Held; }

private:
  HandleTable& Table;
  Place& At;
  void* const Held;
  const CallFrame Frame;
};

} // namespace capi
