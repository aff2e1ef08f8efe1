// SPDX-License-Identifier: Apache-2.0
#include "run/check_socket.h"

#include <algorithm>

Resolution WatchingSocket::Resolve(const std::string& host,
                                   int64_t give_up_steady_ms) {
  Resolution resolution = socket_.Resolve(host, give_up_steady_ms);
  LinkNotes* link = notes_.Current();
  if (link == nullptr || !IsHostName(host)) return resolution;
  const auto noted = std::find_if(
      link->lookups.begin(), link->lookups.end(),
      [&host](const LookupNote& note) { return note.host == host; });
  const LookupNote note{host, resolution.address, resolution.cannot_run};
  if (noted != link->lookups.end()) {
    *noted = note;
  } else {
    link->lookups.push_back(note);
  }
  return resolution;
}

bool WatchingSocket::Send(const Endpoint& to, std::string_view bytes) {
  const bool left = socket_.Send(to, bytes);
  if (LinkNotes* link = notes_.Current()) {
    ++link->sent;
    if (!left) ++link->lost;
    if (std::find(link->sentTo.begin(), link->sentTo.end(), to) ==
        link->sentTo.end()) {
      link->sentTo.push_back(to);
    }
  }
  return left;
}

void WatchingSocket::TakePending(size_t max, const Receiver& receive,
                                 const std::function<bool()>& stop) {
  socket_.TakePending(
      max,
      [this, &receive](const Endpoint& from, std::string_view bytes) {
        const size_t handed = notes_.handed;
        receive(from, bytes);
        LinkNotes* link = notes_.Current();
        if (link == nullptr || notes_.handed != handed) return;
        const auto noted = std::find_if(
            link->dropped.begin(), link->dropped.end(),
            [&from](const DroppedNote& note) { return note.from == from; });
        if (noted != link->dropped.end()) {
          ++noted->count;
        } else if (link->dropped.size() < LinkNotes::kKept) {
          link->dropped.push_back({from, 1});
        }
      },
      stop);
}
