#pragma once

#include <utility>

#include "bar/messages.hpp"
#include "runtime/channel.hpp"
#include "runtime/fault.hpp"

namespace bar {

/// The sending end of the bar's input queue, which the App loop reads.
/// Unbounded, so a send never waits.
class BarSender {
 public:
  explicit BarSender(runtime::Sender<BarMsg> tx) : tx_(std::move(tx)) {}

  /// Queues `msg` for the App loop. Throws Fault once the loop has ended:
  /// the sending task then ends, as nothing will ever read what it sends.
  void send(BarMsg msg) const {
    if (tx_.try_send(msg) != runtime::TrySend::Sent) {
      throw runtime::Fault("send to App after its loop ended");
    }
  }

 private:
  runtime::Sender<BarMsg> tx_;
};

}  // namespace bar
