#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""An SNMPv1 or SNMPv3 agent on loopback built on pysnmp 4.4.

Usage: pysnmp_agent.py READ_COMMUNITY WRITE_COMMUNITY [IFINDEX=STATUS ...]
       pysnmp_agent.py --v3 [--engine-id HEX] [--ipv6]
                       --user NAME[:AUTH:AUTHPASS[:PRIV:PRIVPASS]] ...
                       [IFINDEX=STATUS ...]

SNMPv1 (the first form) is answered by hand with pysnmp's pyasn1 codec.

It serves IF-MIB ifOperStatus (1.3.6.1.2.1.2.2.1.8.IFINDEX) for the interfaces
given, and takes any SET sent with the write community. On stdout, one line
each, flushed at once:

  PORT <port>                 first: the UDP port it listens on
  SET <oid> <type> <value>    each variable of a SET, as received
  ANSWER <hex>                each answer, as pyasn1 wrote it

A GET of anything else is answered noSuchName; a datagram that is not an
SNMPv1 request with the right community is dropped. It ends when stdin closes
or on SIGTERM.

SNMPv3 (--v3) is answered by pysnmp's own engine and USM, an implementation
independent of net-snmp's: a GET by any user given, at the level its
protocols set (noAuthNoPriv, authNoPriv, authPriv), reads ifOperStatus as
above; any other variable is noSuchInstance. AUTH is MD5, SHA, SHA-224,
SHA-256, SHA-384 or SHA-512, PRIV is DES, AES, AES-192 or AES-256: the names
and keys of net-snmp's snmpget -a/-x (the longer AES keys extended as it
does). It listens on 127.0.0.1, or on ::1 with --ipv6, with engine ID HEX
(default: pysnmp's own) and prints, flushed at once:

  PORT <port>                 first: the UDP port it listens on
  ENGINE <hex>                then: its engine ID

pysnmp_agent.py --check imports what both forms need and ends: exit 0 when
this interpreter can run the agent.
"""
# pysnmp 4.4 reads importlib.util to find its module suffixes and, where that
# attribute is missing, falls back to the module imp, which Python 3.12 took
# away. `import importlib` alone does not load importlib.util: Python 3.11
# has it loaded at start, 3.13 (Debian 13) does not. Loaded here, before
# pysnmp, it serves on both.
import importlib.machinery  # noqa: F401
import importlib.util  # noqa: F401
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


AUTH_PROTOCOLS = {
    "MD5": "usmHMACMD5AuthProtocol",
    "SHA": "usmHMACSHAAuthProtocol",
    "SHA-224": "usmHMAC128SHA224AuthProtocol",
    "SHA-256": "usmHMAC192SHA256AuthProtocol",
    "SHA-384": "usmHMAC256SHA384AuthProtocol",
    "SHA-512": "usmHMAC384SHA512AuthProtocol",
}
PRIV_PROTOCOLS = {
    "DES": "usmDESPrivProtocol",
    "AES": "usmAesCfb128Protocol",
    "AES-192": "usmAesBlumenthalCfb192Protocol",
    "AES-256": "usmAesBlumenthalCfb256Protocol",
}


def main_v3(argv):
    import argparse

    from pyasn1.type import univ as asn1
    from pysnmp.carrier.asyncore.dgram import udp, udp6
    from pysnmp.entity import config, engine
    from pysnmp.entity.rfc3413 import cmdrsp, context
    from pysnmp.proto.api import v2c
    from pysnmp.smi import instrum

    parser = argparse.ArgumentParser(prog="pysnmp_agent.py --v3")
    parser.add_argument("--engine-id")
    parser.add_argument("--ipv6", action="store_true")
    parser.add_argument("--user", action="append", default=[])
    parser.add_argument("statuses", nargs="*")
    args = parser.parse_args(argv)
    statuses = {}
    for item in args.statuses:
        if_index, status = item.split("=")
        statuses[int(if_index)] = int(status)

    if args.engine_id:
        snmp_engine = engine.SnmpEngine(
            snmpEngineID=asn1.OctetString(hexValue=args.engine_id))
    else:
        snmp_engine = engine.SnmpEngine()
    if args.ipv6:
        transport = udp6.Udp6Transport().openServerMode(("::1", 0))
        config.addTransport(snmp_engine, udp6.domainName, transport)
    else:
        transport = udp.UdpTransport().openServerMode(("127.0.0.1", 0))
        config.addTransport(snmp_engine, udp.domainName, transport)

    for entry in args.user:
        fields = entry.split(":")
        name = fields[0]
        if len(fields) == 1:
            config.addV3User(snmp_engine, name)
            level = "noAuthNoPriv"
        elif len(fields) == 3:
            config.addV3User(snmp_engine, name,
                             getattr(config, AUTH_PROTOCOLS[fields[1]]),
                             fields[2])
            level = "authNoPriv"
        else:
            config.addV3User(snmp_engine, name,
                             getattr(config, AUTH_PROTOCOLS[fields[1]]),
                             fields[2],
                             getattr(config, PRIV_PROTOCOLS[fields[3]]),
                             fields[4])
            level = "authPriv"
        config.addVacmUser(snmp_engine, 3, name, level, (1, 3, 6))

    class Interfaces(instrum.AbstractMibInstrumController):
        def readVars(self, varBinds, acInfo=(None, None)):
            answers = []
            for oid, _ in varBinds:
                arcs = tuple(oid)
                status = None
                if arcs[:-1] == IF_OPER_STATUS:
                    status = statuses.get(arcs[-1])
                answers.append((oid, v2c.NoSuchInstance("") if status is None
                                else v2c.Integer(status)))
            return answers

    snmp_context = context.SnmpContext(snmp_engine)
    snmp_context.unregisterContextName(v2c.OctetString(""))
    snmp_context.registerContextName(v2c.OctetString(""), Interfaces())
    cmdrsp.GetCommandResponder(snmp_engine, snmp_context)

    emit("PORT %d" % transport.socket.getsockname()[1])
    engine_id = snmp_engine.snmpEngineID.asOctets().hex()
    emit("ENGINE " + engine_id)

    dispatcher = snmp_engine.transportDispatcher

    def stop_when_stdin_closes(now):
        ready, _, _ = select.select([sys.stdin], [], [], 0)
        if ready and not sys.stdin.buffer.read1(4096):
            dispatcher.jobFinished(1)

    dispatcher.registerTimerCbFun(stop_when_stdin_closes, 0.1)
    dispatcher.jobStarted(1)
    try:
        dispatcher.runDispatcher()
    finally:
        dispatcher.closeDispatcher()
    return 0


def check():
    # The SNMPv3 form's modules: the SNMPv1 form's are imported above.
    from pysnmp.carrier.asyncore.dgram import udp, udp6  # noqa: F401
    from pysnmp.entity import config, engine  # noqa: F401
    from pysnmp.entity.rfc3413 import cmdrsp, context  # noqa: F401
    from pysnmp.smi import instrum  # noqa: F401
    return 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--check"]:
        sys.exit(check())
    if len(sys.argv) > 1 and sys.argv[1] == "--v3":
        sys.exit(main_v3(sys.argv[2:]))
    sys.exit(main(sys.argv))
