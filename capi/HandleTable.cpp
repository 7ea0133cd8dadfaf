/*
 * Hands out integer handles for objects and holds back an object's deletion while calls are using
 * it. A create goes through Reserve and then Publish, or Unreserve if it fails; a Call adds one to
 * the place's count in Hold and takes it off in Unhold; Release marks the place closing, waits for
 * the count to reach zero, moves the generation on and deletes the object. Flags, count and
 * generation share one atomic word, so a call normally takes no lock, and a handle of an older
 * generation is refused.
 */
#include "capi/HandleTable.h"

#include <stdexcept>
#include <string>

#include "capi/Outcome.h"

namespace capi {
namespace {

// A place's state: its generation in the upper 42 bits; then whether an object lives there,
// whether it is being released, whether a create has reserved it, whether it is spent; the calls
// in progress below.
constexpr unsigned kGenerationShift = 22;
constexpr uint64_t kLive = uint64_t{1} << 21;
constexpr uint64_t kClosing = uint64_t{1} << 20;
constexpr uint64_t kReserved = uint64_t{1} << 19;
constexpr uint64_t kSpent = uint64_t{1} << 18;
constexpr uint64_t kCalls = kSpent - 1;
static_assert(HandleTable::kLastGeneration < uint64_t{1} << (64 - kGenerationShift), "a generation fits the state");

uint64_t StateOf(uint64_t Generation, uint64_t Flags) { return Generation << kGenerationShift | Flags; }
uint64_t GenerationOf(uint64_t State) { return State >> kGenerationShift; }
bool Names(uint64_t State, uint64_t Generation) { return (State & kLive) != 0 && GenerationOf(State) == Generation; }

} // namespace

HandleTable::HandleTable(const char* N, const char* K, void (*D)(void*)) : Name(N), Kind(K), Delete(D) {}

// Searches from Next, the place after the last one reserved, and round past the end. A place never
// used has generation 0 and starts at 1, since PlaceOf refuses 0.
HandleTable::Reservation HandleTable::Reserve() {
  std::lock_guard<std::mutex> lock(Mutex);
  std::size_t spent = 0;
  for (std::size_t tried = 0; tried < kPlaces; ++tried) {
    const std::size_t index = (Next + tried) % kPlaces;
    Place& place = Places[index];
    const uint64_t state = place.State.load(std::memory_order_relaxed);
    if ((state & kSpent) != 0) ++spent;
    if ((state & (kLive | kReserved | kSpent)) != 0) continue;
    const uint64_t generation = GenerationOf(state) == 0 ? 1 : GenerationOf(state);
    place.State.store(StateOf(generation, kReserved), std::memory_order_relaxed);
    Next = index + 1;
    return Reservation{&place, index, generation};
  }
  std::string why = std::string("too many ") + Kind + "s at once: " + std::to_string(kPlaces - spent) + " are alive";
  if (spent > 0) why += " and " + std::to_string(spent) + (spent == 1 ? " place is" : " places are") + " spent";
  throw std::runtime_error(why);
}

void HandleTable::Unreserve(const Reservation& R) {
  R.At->State.store(StateOf(R.Generation, 0), std::memory_order_relaxed);
}

std::uintptr_t HandleTable::Publish(const Reservation& R, void* Object) {
  R.At->Object.store(Object, std::memory_order_relaxed);
  // The release store comes after the object's, so that the acquire in Hold makes the object
  // visible along with kLive; the other way round a call could load an old pointer.
  R.At->State.store(StateOf(R.Generation, kLive), std::memory_order_release);
  return static_cast<std::uintptr_t>(R.Generation) << kPlaceBits | (R.Index + 1);
}

HandleTable::Place* HandleTable::PlaceOf(std::uintptr_t Handle, uint64_t& Generation) {
  const std::uintptr_t place = Handle & kPlaces;
  Generation = Handle >> kPlaceBits;
  if (place == 0 || Generation == 0 || Generation > kLastGeneration) return nullptr;
  return &Places[place - 1];
}

const HandleTable::Place* HandleTable::PlaceOf(std::uintptr_t Handle, uint64_t& Generation) const {
  return const_cast<HandleTable*>(this)->PlaceOf(Handle, Generation);
}

// Waits until no call holds the place's object (its state is From then), and sets it to To.
void HandleTable::SetWhenIdle(Place& P, uint64_t From, uint64_t To) {
  std::unique_lock<std::mutex> lock(Mutex);
  uint64_t expected = From;
  while (!P.State.compare_exchange_weak(expected, To, std::memory_order_acq_rel, std::memory_order_acquire)) {
    // Unhold notifies under the same mutex, so the last call cannot end unseen between this test
    // and the wait. With no calls counted, the weak exchange failed by chance and is simply tried
    // again.
    if ((expected & kCalls) != 0) Idle.wait(lock, [&] { return (P.State.load() & kCalls) == 0; });
    expected = From;
  }
}

void HandleTable::RefuseDead(std::uintptr_t Handle) const {
  throw BadArgument(std::string(Name) + (Handle == 0 ? " is null" : std::string(" is not a live ") + Kind));
}

void HandleTable::Release(std::uintptr_t Handle, ThreadState& Thread, void (*Closing)(void*)) {
  uint64_t generation = 0;
  Place* place = PlaceOf(Handle, generation);
  if (place == nullptr) RefuseDead(Handle);
  uint64_t state = place->State.load(std::memory_order_acquire);
  do {
    if (!Names(state, generation) || (state & kClosing) != 0) RefuseDead(Handle);
    // This thread would wait for its own call to end, which it never could.
    if (InCallOn(Thread, this, Handle))
      throw BadArgument(std::string("the ") + Kind +
                        " is running a call on this thread, from inside which it cannot be released: "
                        "release it after that call returns");
  } while (!place->State.compare_exchange_weak(state, state | kClosing, std::memory_order_acq_rel,
                                               std::memory_order_acquire));
  // No new call from now on; the ones in progress end first.
  const uint64_t closing = StateOf(generation, kLive | kClosing);
  // From and To are the same here: the exchange changes nothing and serves to wait, and its
  // acquire makes visible what the ended calls wrote.
  SetWhenIdle(*place, closing, closing);
  void* object = place->Object.load(std::memory_order_relaxed);
  if (Closing != nullptr) {
    const CallFrame frame(Thread, this, Handle);
    Closing(object);
  }
  // The place's next generation, or none: a handle is never given out twice.
  const uint64_t after = generation < kLastGeneration ? StateOf(generation + 1, 0) : StateOf(generation, kSpent);
  // Closing may have made calls of its own under the frame, so the count must be zero again before
  // the generation moves on and the old handle dies.
  SetWhenIdle(*place, closing, after);
  place->Object.store(nullptr, std::memory_order_relaxed);
  Delete(object);
}

// Stays true while a release is still closing the object, and the answer may be out of date at
// once if another thread releases it.
bool HandleTable::Live(std::uintptr_t Handle) const {
  uint64_t generation = 0;
  const Place* place = PlaceOf(Handle, generation);
  return place != nullptr && Names(place->State.load(std::memory_order_acquire), generation);
}

void HandleTable::StartNextAt(std::size_t Index, uint64_t Generation) {
  if (Index >= kPlaces || Generation > kLastGeneration) throw std::out_of_range("no such place or generation");
  std::lock_guard<std::mutex> lock(Mutex);
  Place& place = Places[Index];
  const uint64_t state = place.State.load(std::memory_order_relaxed);
  if (Generation != 0 && (state & (kLive | kReserved)) == 0)
    place.State.store(StateOf(Generation, 0), std::memory_order_relaxed);
  Next = Index;
}

HandleTable::Place& HandleTable::Hold(std::uintptr_t Handle, const ThreadState& Thread) {
  uint64_t generation = 0;
  Place* place = PlaceOf(Handle, generation);
  if (place == nullptr) RefuseDead(Handle);
  uint64_t state = place->State.load(std::memory_order_acquire);
  do {
    // Once a release has begun, only a thread already inside a call on this handle, such as the
    // one running Closing, may nest another.
    if (!Names(state, generation) || ((state & kClosing) != 0 && !InCallOn(Thread, this, Handle))) RefuseDead(Handle);
    // One more would carry from the call bits into kSpent: 262143 + 1 is exactly 1 << 18.
    if ((state & kCalls) == kCalls)
      throw std::runtime_error(std::string("the ") + Kind + " has " + std::to_string(kCalls) +
                               " calls in progress: no more at once");
  } while (!place->State.compare_exchange_weak(state, state + 1, std::memory_order_acquire, std::memory_order_acquire));
  return *place;
}

void HandleTable::Unhold(Place& P) {
  const uint64_t before = P.State.fetch_sub(1, std::memory_order_release);
  // The count in before is the one prior to the subtraction, so 1 means that none is left. Without
  // kClosing no release is waiting, and the mutex is left alone.
  if ((before & kClosing) != 0 && (before & kCalls) == 1) {
    // The last call a release waits for.
    std::lock_guard<std::mutex> lock(Mutex);
    Idle.notify_all();
  }
}

// A Hold that raises leaves no Call behind, so the destructor does not run and the count is
// unchanged.
HandleTable::Call::Call(HandleTable& T, std::uintptr_t Handle, ThreadState& Thread)
    : Table(T), At(T.Hold(Handle, Thread)), Held(At.Object.load(std::memory_order_relaxed)), Frame(Thread, &T, Handle) {
}

HandleTable::Call::~Call() { Table.Unhold(At); }

} // namespace capi
