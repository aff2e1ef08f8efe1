// SPDX-License-Identifier: Apache-2.0
// WatchingSocket: the socket under a check's manager (check.h). It hands
// every call on to the real socket unchanged and notes, for the link being
// polled, where datagrams went, which names were looked up and what they
// gave, and which datagrams the manager took but handed to nobody.
#ifndef ZORVEL_RUN_CHECK_SOCKET_H_
#define ZORVEL_RUN_CHECK_SOCKET_H_

#include <array>
#include <cstddef>

#include "run/link_account.h"
#include "transport/datagram_socket.h"

// What a check notes of the four links' polls.
struct CheckNotes {
  std::array<LinkNotes, 4> links;
  int current = 0;    // the link being polled, 1 to 4; 0: none
  size_t handed = 0;  // answers the manager handed to the run's handler

  // The notes of the link being polled, or nullptr between polls.
  LinkNotes* Current() {
    return current >= 1 && current <= 4
               ? &links[static_cast<size_t>(current - 1)]
               : nullptr;
  }
};

class WatchingSocket final : public DatagramSocket {
 public:
  // Both must outlive the WatchingSocket.
  WatchingSocket(DatagramSocket& socket, CheckNotes& notes)
      : socket_(socket), notes_(notes) {}

  Endpoint Open(const std::string& local_host) override {
    return socket_.Open(local_host);
  }
  void LookUpEarly(const std::string& host) override {
    socket_.LookUpEarly(host);
  }
  // Notes what a name gave (an address, none in time, or a lookup that
  // could not run); a failure passes on unnoted: it ends the run, and the
  // run's own report says it.
  Resolution Resolve(const std::string& host,
                     int64_t give_up_steady_ms) override;
  bool Send(const Endpoint& to, std::string_view bytes) override;
  // Notes the sender of each datagram the manager hands to nobody.
  void TakePending(size_t max, const Receiver& receive,
                   const std::function<bool()>& stop) override;

 private:
  DatagramSocket& socket_;
  CheckNotes& notes_;
};

#endif  // ZORVEL_RUN_CHECK_SOCKET_H_
