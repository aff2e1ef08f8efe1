#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""An SNMPv3 agent on 127.0.0.1 built on pysnmp 4.4's own engine and USM.

Usage: pysnmp_v3_agent.py USER... [IFINDEX=STATUS ...]

Each USER is "NAME,AUTH,AUTHPASS,PRIV,PRIVPASS" with net-snmp's names (AUTH:
MD5, SHA, SHA-224, SHA-256, SHA-384, SHA-512; PRIV: DES, AES, AES-192,
AES-256); leave PRIV and PRIVPASS empty for authNoPriv, and AUTH and
AUTHPASS too for noAuthNoPriv. AES-192 and AES-256 extend their keys as
draft-blumenthal-aes-usm-04 says; AES-192-REEDER and AES-256-REEDER as the
Reeder draft says (for tests that the two do not mix). Each user may read
the whole tree at its own security level.

It answers GETs of what pysnmp's default MIB holds (sysUpTime.0 and the
other SNMPv2-MIB scalars) and of IF-MIB ifOperStatus.IFINDEX
(1.3.6.1.2.1.2.2.1.8.IFINDEX) for the interfaces given; another
ifOperStatus is noSuchInstance. On stdout, first and flushed: "PORT <port>". It
ends when stdin closes or on SIGTERM.
"""
# Before pysnmp, as in pysnmp_agent.py: pysnmp 4.4 falls back to the module
# imp, which Python 3.13 no longer has, unless importlib.util is loaded.
import importlib.machinery  # noqa: F401
import importlib.util  # noqa: F401
import os
import signal
import sys
import threading

from pysnmp.carrier.asyncore.dgram import udp
from pysnmp.entity import config, engine
from pysnmp.entity.rfc3413 import cmdrsp, context
from pysnmp.proto.api import v2c

AUTH = {
    "": config.usmNoAuthProtocol,
    "MD5": config.usmHMACMD5AuthProtocol,
    "SHA": config.usmHMACSHAAuthProtocol,
    "SHA-224": config.usmHMAC128SHA224AuthProtocol,
    "SHA-256": config.usmHMAC192SHA256AuthProtocol,
    "SHA-384": config.usmHMAC256SHA384AuthProtocol,
    "SHA-512": config.usmHMAC384SHA512AuthProtocol,
}
PRIV = {
    "": config.usmNoPrivProtocol,
    "DES": config.usmDESPrivProtocol,
    "AES": config.usmAesCfb128Protocol,
    "AES-192": config.usmAesBlumenthalCfb192Protocol,
    "AES-256": config.usmAesBlumenthalCfb256Protocol,
    "AES-192-REEDER": config.usmAesCfb192Protocol,
    "AES-256-REEDER": config.usmAesCfb256Protocol,
}


IF_OPER_STATUS = (1, 3, 6, 1, 2, 1, 2, 2, 1, 8)


def serve_if_oper_status(snmp_context, statuses):
    builder = snmp_context.getMibInstrum().getMibBuilder()
    (mib_scalar, mib_scalar_instance) = builder.importSymbols(
        "SNMPv2-SMI", "MibScalar", "MibScalarInstance")
    instances = [
        mib_scalar_instance(IF_OPER_STATUS, (index,), v2c.Integer(status))
        for index, status in statuses.items()
    ]
    builder.exportSymbols("__ZORVEL-IF", mib_scalar(IF_OPER_STATUS,
                                                     v2c.Integer()),
                          *instances)


def main():
    snmp_engine = engine.SnmpEngine()
    transport = udp.UdpTransport().openServerMode(("127.0.0.1", 0))
    config.addTransport(snmp_engine, udp.domainName, transport)
    statuses = {}
    for entry in sys.argv[1:]:
        if "," not in entry:
            index, status = entry.split("=")
            statuses[int(index)] = int(status)
            continue
        name, auth, auth_pass, priv, priv_pass = entry.split(",")
        config.addV3User(snmp_engine, name, AUTH[auth], auth_pass or None,
                         PRIV[priv], priv_pass or None)
        level = ("noAuthNoPriv" if not auth else
                 "authNoPriv" if not priv else "authPriv")
        config.addVacmUser(snmp_engine, 3, name, level, (1, 3, 6), (1, 3, 6))
    snmp_context = context.SnmpContext(snmp_engine)
    serve_if_oper_status(snmp_context, statuses)
    cmdrsp.GetCommandResponder(snmp_engine, snmp_context)

    port = transport.socket.getsockname()[1]
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()

    # Stdin closing ends the agent, as SIGTERM does.
    def watch_stdin():
        while os.read(0, 4096):
            pass
        os.kill(os.getpid(), signal.SIGTERM)

    threading.Thread(target=watch_stdin, daemon=True).start()
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    snmp_engine.transportDispatcher.jobStarted(1)
    snmp_engine.transportDispatcher.runDispatcher()


if __name__ == "__main__":
    main()
