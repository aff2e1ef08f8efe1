// SPDX-License-Identifier: Apache-2.0
// Numbers wrapped in an Opaque, as net-snmp agents send a Float, Double,
// Int64, UInt64 or Counter64 (layout in ber.h), and their text: the text
// net-snmp's snmpget prints for them, so that the probe reads the value an
// operator sees. A Float or Double may also come bare, its tag (78, 79) the
// value's own with no Opaque around it; snmpget prints it the same way.
// Pure functions: bad bytes or text give std::nullopt.
//
//   Float, Double   as C's printf("%f"): fixed, six decimals, "1.000000",
//                   "-0.500000", "1.000000" for 0.9999999 too; "nan",
//                   "-nan", "inf", "-inf" for what is no number
//   Int64           signed decimal
//   UInt64,
//   Counter64       unsigned decimal
//
// Opaque contents of fewer than 3 bytes, or that do not start with 9F and one
// of the five type bytes, hold no such number: snmpget shows their bytes in
// hex, and they are read as an Opaque of any other kind.
//
// The length after the two tag bytes is one byte, except that an Int64,
// UInt64 or Counter64 may have it in long form, as snmpget reads them: the
// length's bytes and the number's together no more than the longest short
// form takes, 1 + 9 (so 81 08 and eight bytes, or 88 and eight length bytes
// and one; snmpget refuses one byte more). A Float or Double with a length in
// long form is refused, as snmpget refuses it.
#ifndef ZORVEL_CODEC_OPAQUE_NUMBER_H_
#define ZORVEL_CODEC_OPAQUE_NUMBER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// OpaqueNumberType returns the type of number Opaque `contents` hold
// (kOpaqueFloat, kOpaqueDouble, kOpaqueInt64, kOpaqueUInt64 or
// kOpaqueCounter64), or 0 when they hold no such number. It looks at the
// first two bytes only.
uint8_t OpaqueNumberType(std::string_view contents);

// OpaqueNumberText returns the text of the number Opaque `contents` hold, or
// nullopt when they start as one (OpaqueNumberType is not 0) but are not
// exactly one: a length beyond the contents or not in a form drawn above,
// bytes after the number, a Float not of 4 bytes or a Double not of 8, an
// Int64, UInt64 or Counter64 without contents (net-snmp reads 0 there) or
// beyond 64 bits (DecodeInt64, DecodeUnsigned in ber.h).
// REQUIRES: OpaqueNumberType(contents) != 0.
std::optional<std::string> OpaqueNumberText(std::string_view contents);

// FloatText returns the text of a bare Float (`type` kTagFloat) or Double
// (kTagDouble) whose contents are `number`, or nullopt when they are not 4
// or 8 bytes, as the type wants (snmpget refuses them then).
// REQUIRES: type is kTagFloat or kTagDouble.
std::optional<std::string> FloatText(uint8_t type, std::string_view number);
// FloatContents returns the contents of a bare Float or Double written as
// `text`, taken as OpaqueNumberContents takes it; nullopt when the text is
// no number of the type.
// REQUIRES: type is kTagFloat or kTagDouble.
std::optional<std::string> FloatContents(uint8_t type, std::string_view text);

// OpaqueNumberContents returns the Opaque contents, in the shortest form, of
// the number of type `type` (as OpaqueNumberType returns it) written as
// `text` (as OpaqueNumberText writes it), or nullopt when the type is none of
// the five or the text is not a number of it. Float and Double text is taken
// as any decimal, rounded to the nearest value of the type; "nan" and "-nan"
// give a quiet NaN of that sign.
std::optional<std::string> OpaqueNumberContents(uint8_t type,
                                                std::string_view text);

// EmptyOpaqueNumber is the Opaque contents of a number of type `type` with
// no contents, which OpaqueNumberText refuses: how a malformed one is
// written again.
std::string EmptyOpaqueNumber(uint8_t type);

#endif  // ZORVEL_CODEC_OPAQUE_NUMBER_H_
