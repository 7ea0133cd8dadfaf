// Per-channel storage of the driver object.
#pragma once

#include <atomic>
#include <cstdint>

// One value shared between the host's threads. Some figures are read and written without the
// channel lock (the poll decodes after releasing it, the host reads figures at any time), so
// each value is atomic: no torn or racy access, and lock-free on both targets.
template <class T> class ChannelValue {
  static_assert(std::atomic<T>::is_always_lock_free);

public:
  ChannelValue() = default;
  ChannelValue(const ChannelValue&) = delete;
  ChannelValue& operator=(const ChannelValue&) = delete;

  T Get() const { return Value.load(std::memory_order_relaxed); }
  void Set(T v) { Value.store(v, std::memory_order_relaxed); }

private:
  std::atomic<T> Value{};
};

constexpr int kFirstChannel = 1;
constexpr int kLastChannel = 32;

// An array indexed by the channel number 1..32. Callers have checked the number.
template <class T> class PerChannel {
public:
  T& operator[](int Ch) { return Items[Ch - kFirstChannel]; }
  const T& operator[](int Ch) const { return Items[Ch - kFirstChannel]; }

private:
  T Items[kLastChannel - kFirstChannel + 1];
};
