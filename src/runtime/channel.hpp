#pragma once

#include <condition_variable>
#include <coroutine>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/runtime.hpp"

namespace runtime {

/// Outcome of a send that does not wait.
enum class TrySend { Sent, Full, Closed };

namespace detail {

template <typename T>
struct ChannelState {
  // A sender waiting for room. It lives in the waiting coroutine's frame or on
  // the blocked thread's stack until `done` is set under `mutex`.
  struct Waiter {
    std::optional<T> value;
    std::coroutine_handle<> handle;  // coroutine sender, or
    GMainContext* context = nullptr;
    std::condition_variable* cv = nullptr;  // blocked thread
    bool done = false;
    bool sent = false;
  };

  explicit ChannelState(std::size_t cap) : capacity(cap) {}

  // Everything below is guarded by `mutex`; any thread may hold it.
  std::mutex mutex;
  std::deque<T> queue;
  const std::size_t capacity;  // 0: unbounded
  std::size_t senders = 0;
  bool receiver_alive = true;
  std::list<Waiter*> waiting;  // FIFO: the first to wait is the first let in
  std::coroutine_handle<> receiver;  // set while the receiver waits
  GMainContext* receiver_context = nullptr;

  bool has_room() const { return capacity == 0 || queue.size() < capacity; }

  void wake_receiver() {
    if (receiver) {
      schedule(receiver_context, std::exchange(receiver, {}));
    }
  }

  static void wake(Waiter* w, bool sent) {
    w->done = true;
    w->sent = sent;
    if (w->handle) {
      schedule(w->context, w->handle);
    } else if (w->cv) {
      w->cv->notify_one();
    }
  }

  // Lets waiting senders in while there is room, oldest first.
  void admit() {
    while (!waiting.empty() && has_room()) {
      Waiter* w = waiting.front();
      waiting.pop_front();
      queue.push_back(std::move(*w->value));
      w->value.reset();
      wake(w, true);
    }
  }

  // The next queued value, if any and the receiver is alive; lets a waiting
  // sender in. Called with `mutex` held.
  std::optional<T> take_front() {
    if (queue.empty() || !receiver_alive) return std::nullopt;
    std::optional<T> v{std::move(queue.front())};
    queue.pop_front();
    admit();
    return v;
  }

  // The receiver is gone: drop what is queued and fail every waiting sender.
  void close_receiver(std::deque<T>& dropped) {
    receiver_alive = false;
    dropped.swap(queue);
    for (Waiter* w : waiting) wake(w, false);
    waiting.clear();
    wake_receiver();
  }
};

}  // namespace detail

template <typename T>
class Receiver;

/// A sending end: copyable; the channel closes for the receiver once every
/// copy is gone and the queue is drained.
template <typename T>
class Sender {
 public:
  Sender(const Sender& other) : state_(other.state_) { retain(); }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      release();
      state_ = other.state_;
      retain();
    }
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { release(); }

  class SendAwaiter {
   public:
    SendAwaiter(std::shared_ptr<detail::ChannelState<T>> s, T v) : state_(std::move(s)) {
      waiter_.value.emplace(std::move(v));
    }
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> h) {
      std::unique_lock lock(state_->mutex);
      if (!state_->receiver_alive) {
        waiter_.sent = false;
        return false;
      }
      if (state_->waiting.empty() && state_->has_room()) {
        state_->queue.push_back(std::move(*waiter_.value));
        waiter_.value.reset();
        waiter_.sent = true;
        state_->wake_receiver();
        return false;
      }
      waiter_.handle = h;
      waiter_.context = current_context();
      state_->waiting.push_back(&waiter_);
      return true;
    }
    /// True when the value was queued; false when the receiver is gone (the
    /// value is dropped).
    bool await_resume() noexcept { return waiter_.sent; }

   private:
    std::shared_ptr<detail::ChannelState<T>> state_;
    typename detail::ChannelState<T>::Waiter waiter_;
  };

  /// `co_await tx.send(v)`: waits, in FIFO order with the other senders,
  /// while the channel is full. Resolves to false if the receiver is gone.
  SendAwaiter send(T value) const { return SendAwaiter{state_, std::move(value)}; }

  /// For plain threads: blocks while the channel is full. False if the
  /// receiver is gone (the value is dropped).
  bool send_blocking(T value) const {
    std::unique_lock lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    if (state_->waiting.empty() && state_->has_room()) {
      state_->queue.push_back(std::move(value));
      state_->wake_receiver();
      return true;
    }
    std::condition_variable cv;
    typename detail::ChannelState<T>::Waiter w;
    w.value.emplace(std::move(value));
    w.cv = &cv;
    state_->waiting.push_back(&w);
    cv.wait(lock, [&] { return w.done; });
    return w.sent;
  }

  /// Queues `value` if that needs no wait; moves from it only when Sent.
  TrySend try_send(T& value) const {
    return try_send(value, [](T&) {});
  }

  /// As above; `finish(value)` runs under the channel's lock right before
  /// the value is queued, and only then, so what it takes (an id, a turn) is
  /// taken exactly when the value goes in.
  template <typename F>
  TrySend try_send(T& value, F&& finish) const {
    std::unique_lock lock(state_->mutex);
    if (!state_->receiver_alive) return TrySend::Closed;
    if (!state_->waiting.empty() || !state_->has_room()) return TrySend::Full;
    finish(value);
    state_->queue.push_back(std::move(value));
    state_->wake_receiver();
    return TrySend::Sent;
  }

  /// Whether the receiving end still exists.
  bool receiver_alive() const {
    std::lock_guard lock(state_->mutex);
    return state_->receiver_alive;
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> channel(std::size_t);

  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) { retain(); }

  void retain() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void release() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    if (--state_->senders == 0) state_->wake_receiver();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

/// The one receiving end. Its destruction (or `close`) drops queued values
/// and fails every waiting and later send.
template <typename T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  class RecvAwaiter {
   public:
    explicit RecvAwaiter(detail::ChannelState<T>* s) : state_(s) {}
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> h) {
      std::lock_guard lock(state_->mutex);
      if (!state_->queue.empty() || state_->senders == 0 || !state_->receiver_alive) {
        // Ready at once, yet the receiver still gives its context one turn:
        // a loop draining a burst must not starve the other sources of its
        // thread (input, D-Bus replies, timers) until the burst is over.
        schedule(current_context(), h);
        return true;
      }
      state_->receiver = h;
      state_->receiver_context = current_context();
      return true;
    }
    std::optional<T> await_resume() {
      std::lock_guard lock(state_->mutex);
      return state_->take_front();
    }

   private:
    detail::ChannelState<T>* state_;
  };

  /// `co_await rx.recv()`: the next value, in FIFO order, resumed on the
  /// receiver's own context (always through its loop, never inline); empty
  /// once every sender is gone and the queue is drained, or after `close`.
  RecvAwaiter recv() { return RecvAwaiter{state_.get()}; }

  /// The next value if one is queued now, without waiting; lets a waiting
  /// sender in, as `recv` does.
  std::optional<T> try_recv() {
    std::lock_guard lock(state_->mutex);
    return state_->take_front();
  }

  /// Ends the receiving side early; a `recv` in progress resolves empty.
  void close() {
    if (!state_) return;
    std::deque<T> dropped;  // destroyed after the lock is released
    std::lock_guard lock(state_->mutex);
    if (state_->receiver_alive) state_->close_receiver(dropped);
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> channel(std::size_t);
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::ChannelState<T>> state_;
};

/// A many-producer, single-consumer FIFO channel. `capacity` 0 is unbounded.
template <typename T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity = 0) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {Sender<T>{state}, Receiver<T>{state}};
}

}  // namespace runtime
