// SPDX-License-Identifier: Apache-2.0
// LinkAccount: what one link's poll met, as zorveltest --check (check.h)
// watches it, and the words the check says for it: what came back to each
// GET, the verdict and why, and what to check.
//
// The run's own code polls the link; the check only takes notes on the way
// (the answers the run's handler is given, what the socket under the
// manager sent, looked up and dropped) and reads them afterwards.
// DescribeLink is a pure function of the notes.
#ifndef ZORVEL_RUN_LINK_ACCOUNT_H_
#define ZORVEL_RUN_LINK_ACCOUNT_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transport/datagram_socket.h"

class LogText;

// One answer the manager handed to the run's handler during the link's
// poll, as the manager classified it.
struct AnswerNote {
  int32_t get = 0;        // request-id of the GET whose attempt was open
  int32_t requestId = 0;  // the answer's own
  int16_t errorStatus = 0;
  bool report = false;  // an SNMPv3 Report: an agent refusing a request
  bool counts = false;  // it answers the latest GET (the manager's rule)
  int16_t varCount = 0;
  std::string name, value;  // its first variable
};

// The lookup of a link's agent name by a send: the address found, or none
// by the attempt's time, or why no lookup could run at all.
struct LookupNote {
  std::string host;
  std::optional<Endpoint> address;
  std::string cannotRun;  // Resolution::cannot_run
};

// A sender of datagrams the manager took from the socket during the poll
// and handed on to nobody: not an answer of this run, not from where a
// request went, or (SNMPv3) the agent's answer to the discovery of its
// engine.
struct DroppedNote {
  Endpoint from;
  size_t count = 0;
};

struct LinkNotes {
  // Only so many answers and senders are kept, whatever agents send.
  static constexpr size_t kKept = 8;

  std::vector<int32_t> gets;        // request-ids of the link's GETs
  std::vector<AnswerNote> answers;  // the first kKept
  size_t answersNotKept = 0;
  std::vector<Endpoint> sentTo;  // where its datagrams went, each once
  size_t sent = 0;
  size_t lost = 0;                   // sends the network could not carry
  std::vector<LookupNote> lookups;   // of names, each name once, the latest
  std::vector<DroppedNote> dropped;  // the first kKept senders
};

// How a link is asked, from the run's settings.
// kRefusedUser and kOtherCaseUser: the read community names a user that
// Orvane.ini refused, or one of its users in another letter case, and no
// GET is sent.
enum class AskedAs { kV1, kV2c, kV3, kRefusedUser, kOtherCaseUser };

// Everything DescribeLink speaks of. Texts from outside (the agent as
// given, values, names) are shown through the LogText it is given, as the
// debug log shows them: escaped, the read community masked.
struct LinkFacts {
  int number = 0;     // 1 to 4
  std::string agent;  // as the command line gives it
  int32_t ifIndex = 0;
  AskedAs askedAs = AskedAs::kV1;
  // Over SNMPv3: the user's level and protocols, as UserWords
  // (check_config.h) says them, and whether a key of it is localised to one
  // engine ID (-l).
  std::string userWords;
  bool localizedKey = false;
  bool acceptOtherAddress = false;  // Orvane.ini SnmpAcceptOtherAddress
  bool up = false;                  // the link's status after the poll
  // Where a run ends at this link: the lines its error report logs, without
  // their time stamps; empty when the poll ran to its end.
  std::vector<std::string> endedBy;
  LinkNotes notes;
};

// Cat joins `parts` into one text, with one allocation: the check's lines
// are made with it.
std::string Cat(std::initializer_list<std::string_view> parts);

// IsHostName is true for an agent host that is a name to look up: not
// empty, no dotted quad, and no IPv6 address (no name holds ":").
bool IsHostName(const std::string& host);

// EndpointText is "a.b.c.d:port", or "[IPv6]:port" with the address in
// RFC 5952's short form and "%index" for a zone.
std::string EndpointText(const Endpoint& endpoint);

// DescribeLink is the check's lines for one link, each starting
// "link N: ": the agent and interface, how it is asked, each name looked
// up, each GET with what came back (or "no answer"), datagrams that did not
// count, then the verdict, "up" or "not up: " and why in words, and, where
// it helps, a line "check: " with what to look at. No line holds a
// community: the read community is never among the facts, and texts from
// outside are shown by `text`.
std::vector<std::string> DescribeLink(const LinkFacts& facts,
                                      const LogText& text);

#endif  // ZORVEL_RUN_LINK_ACCOUNT_H_
