#include "capi/Handles.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>

#include "capi/Outcome.h"
#include "capi/ThisThread.h"

namespace capi {
namespace {

// A handle's value: the generation above kPlaceBits, the place + 1 below them. It fits 32 bits,
// so a handle is the same on every build; 0 is never one.
constexpr unsigned kPlaceBits = 10;
constexpr std::size_t kPlaces = (std::size_t{1} << kPlaceBits) - 1;
constexpr uint32_t kGenerations = uint32_t{1} << (32 - kPlaceBits);

// A place's state: its generation in the upper half; then whether a driver lives there, whether
// it is being released, whether a create has reserved it; the calls in progress below.
constexpr uint64_t kLive = uint64_t{1} << 31;
constexpr uint64_t kClosing = uint64_t{1} << 30;
constexpr uint64_t kReserved = uint64_t{1} << 29;
constexpr uint64_t kCalls = kReserved - 1;

uint64_t StateOf(uint32_t Generation, uint64_t Flags) { return uint64_t{Generation} << 32 | Flags; }
uint32_t GenerationOf(uint64_t State) { return static_cast<uint32_t>(State >> 32); }

// Its own cache line each, so that calls on different drivers never contend.
struct alignas(64) Place {
  std::atomic<uint64_t> State{0};
  std::atomic<Driver*> Object{nullptr};
};
Place gPlaces[kPlaces];

// Creates and releases take turns here; a release waits here for the calls in progress. Never
// destroyed: a release that comes as late as a host's finalizers finds it still there.
struct Turns {
  std::mutex Mutex;
  std::condition_variable Idle;
  std::size_t Next = 0; // where the search for a free place starts: the oldest free one comes first
  std::atomic<vesk_driver*> Latest{nullptr};
};
Turns& TheTurns() {
  static Turns* turns = new Turns;
  return *turns;
}

BadArgument NotLive(vesk_driver* Handle) {
  return BadArgument(Handle == nullptr ? "driver is null" : "driver is not a live driver");
}

// The place a handle names and the generation it expects; null for a value no handle has.
Place* PlaceOf(vesk_driver* Handle, uint32_t& Generation) {
  const auto value = reinterpret_cast<std::uintptr_t>(Handle);
  const std::uintptr_t place = value & kPlaces;
  if (value > 0xFFFFFFFFu || place == 0) return nullptr;
  Generation = static_cast<uint32_t>(value >> kPlaceBits);
  return &gPlaces[place - 1];
}

bool Names(uint64_t State, uint32_t Generation) { return (State & kLive) != 0 && GenerationOf(State) == Generation; }

// Waits until no call holds the place's driver (its state is From then), and sets it to To.
void SetWhenIdle(Place& P, uint64_t From, uint64_t To) {
  Turns& turns = TheTurns();
  std::unique_lock<std::mutex> lock(turns.Mutex);
  uint64_t expected = From;
  while (!P.State.compare_exchange_weak(expected, To, std::memory_order_acq_rel, std::memory_order_acquire)) {
    if ((expected & kCalls) != 0) turns.Idle.wait(lock, [&] { return (P.State.load() & kCalls) == 0; });
    expected = From;
  }
}

} // namespace

vesk_driver* Register(std::unique_ptr<Driver> Made, const std::function<void(Driver&)>& Build) {
  Turns& turns = TheTurns();
  Place* place = nullptr;
  uint32_t generation = 0;
  std::size_t index = 0;
  {
    std::lock_guard<std::mutex> lock(turns.Mutex);
    for (std::size_t tried = 0; tried < kPlaces && place == nullptr; ++tried) {
      index = (turns.Next + tried) % kPlaces;
      const uint64_t state = gPlaces[index].State.load(std::memory_order_relaxed);
      if ((state & (kLive | kReserved)) != 0) continue;
      place = &gPlaces[index];
      generation = GenerationOf(state) == 0 ? 1 : GenerationOf(state);
      place->State.store(StateOf(generation, kReserved), std::memory_order_relaxed);
      turns.Next = index + 1;
    }
  }
  if (place == nullptr) throw std::runtime_error("too many drivers at once: " + std::to_string(kPlaces) + " are alive");
  auto* handle = reinterpret_cast<vesk_driver*>(static_cast<std::uintptr_t>(generation) << kPlaceBits | (index + 1));
  try {
    Build(*Made);
  } catch (...) {
    place->State.store(StateOf(generation, 0), std::memory_order_relaxed);
    throw;
  }
  place->Object.store(Made.release(), std::memory_order_relaxed);
  place->State.store(StateOf(generation, kLive), std::memory_order_release);
  turns.Latest.store(handle, std::memory_order_relaxed);
  return handle;
}

void Release(vesk_driver* Handle) {
  uint32_t generation = 0;
  Place* place = PlaceOf(Handle, generation);
  if (place == nullptr) throw NotLive(Handle);
  ThreadState& thread = ThisThread();
  uint64_t state = place->State.load(std::memory_order_acquire);
  do {
    if (!Names(state, generation) || (state & kClosing) != 0) throw NotLive(Handle);
    if (InCallOn(thread, Handle))
      throw BadArgument("the driver is running a call on this thread, from inside which it cannot be released: "
                        "release it after that call returns");
  } while (!place->State.compare_exchange_weak(state, state | kClosing, std::memory_order_acq_rel,
                                               std::memory_order_acquire));
  // No new call from now on; the ones in progress end first.
  const uint64_t closing = StateOf(generation, kLive | kClosing);
  SetWhenIdle(*place, closing, closing);
  Driver* object = place->Object.load(std::memory_order_relaxed);
  {
    // The closing commands: their callbacks run on this thread and may still call the driver.
    const CallFrame commands(thread, Handle);
    delete object->Table;
  }
  uint32_t next = (generation + 1) % kGenerations;
  if (next == 0) next = 1;
  SetWhenIdle(*place, closing, StateOf(next, 0));
  place->Object.store(nullptr, std::memory_order_relaxed);
  delete object;
}

namespace {

// A call on a live driver: holds it against a release while the object lives.
class Held {
public:
  Held(vesk_driver* Handle, const ThreadState& Thread) {
    uint32_t generation = 0;
    Place* place = PlaceOf(Handle, generation);
    if (place == nullptr) throw NotLive(Handle);
    uint64_t state = place->State.load(std::memory_order_acquire);
    do {
      if (!Names(state, generation) || ((state & kClosing) != 0 && !InCallOn(Thread, Handle))) throw NotLive(Handle);
    } while (
        !place->State.compare_exchange_weak(state, state + 1, std::memory_order_acquire, std::memory_order_acquire));
    State = &place->State;
    Object = place->Object.load(std::memory_order_relaxed);
  }
  ~Held() {
    const uint64_t before = State->fetch_sub(1, std::memory_order_release);
    if ((before & kClosing) != 0 && (before & kCalls) == 1) {
      // The last call a release waits for.
      Turns& turns = TheTurns();
      std::lock_guard<std::mutex> lock(turns.Mutex);
      turns.Idle.notify_all();
    }
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  Driver& operator*() const { return *Object; }

private:
  std::atomic<uint64_t>* State;
  Driver* Object;
};

} // namespace

int32_t CallOn(const char* Function, vesk_driver* Handle, DriverBody Body) noexcept {
  ThreadState& thread = ThisThread();
  try {
    const Held held(Handle, thread);
    const CallFrame frame(thread, Handle);
    Body(*held);
    return Succeeded(thread);
  } catch (...) {
    return Failed(thread, Function);
  }
}

vesk_driver* Latest() {
  vesk_driver* latest = TheTurns().Latest.load(std::memory_order_relaxed);
  uint32_t generation = 0;
  Place* place = PlaceOf(latest, generation);
  return place != nullptr && Names(place->State.load(std::memory_order_acquire), generation) ? latest : nullptr;
}

} // namespace capi
