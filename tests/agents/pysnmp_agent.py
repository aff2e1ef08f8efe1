#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""An SNMPv1 agent on 127.0.0.1 built on pysnmp 4.4 and its pyasn1 codec.

Usage: pysnmp_agent.py READ_COMMUNITY WRITE_COMMUNITY [IFINDEX=STATUS ...]

It serves IF-MIB ifOperStatus (1.3.6.1.2.1.2.2.1.8.IFINDEX) for the interfaces
given, and takes any SET sent with the write community. On stdout, one line
each, flushed at once:

  PORT <port>                 first: the UDP port it listens on
  SET <oid> <type> <value>    each variable of a SET, as received
  ANSWER <hex>                each answer, as pyasn1 wrote it

A GET of anything else is answered noSuchName; a datagram that is not an
SNMPv1 request with the right community is dropped. It ends when stdin closes
or on SIGTERM.
"""
import select
import socket
import sys

from pyasn1.codec.ber import decoder, encoder
from pyasn1.type import univ
from pysnmp.proto import api

IF_OPER_STATUS = (1, 3, 6, 1, 2, 1, 2, 2, 1, 8)
NO_SUCH_NAME = 2


def emit(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def value_text(value):
    if isinstance(value, univ.OctetString):
        return "string " + value.asOctets().decode("latin-1")
    if isinstance(value, univ.Integer):
        return "integer %d" % int(value)
    return value.__class__.__name__ + " " + value.prettyPrint()


def answer_get(p, request, response, statuses):
    var_binds = []
    for index, (oid, _) in enumerate(p.apiPDU.getVarBinds(request)):
        arcs = tuple(oid)
        status = None
        if arcs[:-1] == IF_OPER_STATUS:
            status = statuses.get(arcs[-1])
        if status is None:
            p.apiPDU.setErrorStatus(response, NO_SUCH_NAME)
            p.apiPDU.setErrorIndex(response, index + 1)
            return p.apiPDU.getVarBinds(request)
        var_binds.append((oid, p.Integer(status)))
    return var_binds


def answer_set(p, request):
    var_binds = p.apiPDU.getVarBinds(request)
    for oid, value in var_binds:
        emit("SET %s %s" % (oid.prettyPrint(), value_text(value)))
    return var_binds


def handle(data, read_community, write_community, statuses):
    """The answer to datagram `data`, or None to drop it."""
    if api.decodeMessageVersion(data) != api.protoVersion1:
        return None
    p = api.protoModules[api.protoVersion1]
    message, _ = decoder.decode(data, p.Message())
    community = p.apiMessage.getCommunity(message).asOctets()
    request = p.apiMessage.getPDU(message)
    answer = p.apiMessage.getResponse(message)
    response = p.apiMessage.getPDU(answer)
    if request.isSameTypeWith(p.GetRequestPDU()):
        if community != read_community:
            return None
        var_binds = answer_get(p, request, response, statuses)
    elif request.isSameTypeWith(p.SetRequestPDU()):
        if community != write_community:
            return None
        var_binds = answer_set(p, request)
    else:
        return None
    p.apiPDU.setVarBinds(response, var_binds)
    return encoder.encode(answer)


def main(argv):
    read_community = argv[1].encode()
    write_community = argv[2].encode()
    statuses = {}
    for item in argv[3:]:
        if_index, status = item.split("=")
        statuses[int(if_index)] = int(status)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    emit("PORT %d" % sock.getsockname()[1])
    while True:
        ready, _, _ = select.select([sock, sys.stdin], [], [])
        if sys.stdin in ready and not sys.stdin.buffer.read1(4096):
            return 0
        if sock not in ready:
            continue
        data, peer = sock.recvfrom(65536)
        try:
            answer = handle(data, read_community, write_community, statuses)
        except Exception:  # pyasn1 refuses what it cannot read: drop it
            continue
        if answer is not None:
            sock.sendto(answer, peer)
            emit("ANSWER " + answer.hex())


if __name__ == "__main__":
    sys.exit(main(sys.argv))
