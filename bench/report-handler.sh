#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# report-handler.sh SETS-FILE: snmpd pass_persist handler of the report
# subtree 1.3.6.1.4.1.2156.1.19.1.2 for the benchmarks. Accepts every SET and
# appends it to SETS-FILE as one line "OID TYPE VALUE".
#
# snmpd sends "PING" before each request (answer "PONG"); "get"/"getnext"
# and an OID; or "set", an OID and "TYPE VALUE", followed by an empty line.
# A SET is checked with a "get" of each of its variables first, so the three
# report variables must exist. Bash builtins only: no fork per request.
sets=$1
while IFS= read -r command; do
  case $command in
    PING) echo PONG ;;
    get | getnext)
      IFS= read -r oid
      case $command$oid in
        get*.6.0) printf '%s\nstring\n-\n' "$oid" ;;
        get*.[78].0) printf '%s\ninteger\n0\n' "$oid" ;;
        *) echo NONE ;;
      esac
      ;;
    set)
      IFS= read -r oid
      IFS= read -r value
      printf '%s %s\n' "$oid" "$value" >>"$sets"
      echo DONE
      ;;
    *) ;;  # the empty line after a SET: no answer
  esac
done
