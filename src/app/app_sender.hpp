#pragma once

#include <utility>

#include "app/messages.hpp"
#include "runtime/channel.hpp"
#include "runtime/fault.hpp"

namespace app {

/// The sending end of the App input queue. Unbounded, so a send never waits.
class AppSender {
 public:
  explicit AppSender(runtime::Sender<AppMsg> tx) : tx_(std::move(tx)) {}

  /// Queues `msg` for the App loop. Throws Fault once the loop has ended:
  /// the sending task then ends, as nothing will ever read what it sends.
  void send(AppMsg msg) const {
    if (tx_.try_send(msg) != runtime::TrySend::Sent) {
      throw runtime::Fault("send to App after its loop ended");
    }
  }

 private:
  runtime::Sender<AppMsg> tx_;
};

}  // namespace app
