// SPDX-License-Identifier: Apache-2.0
// BER: the basic encoding rules (X.690) for the few ASN.1 types SNMPv1 uses.
// Pure functions over bytes: nothing here does I/O, and nothing throws on bad
// bytes; a reader reports them by returning false or std::nullopt.
//
// Every SNMPv1 message is one tree of tag-length-value elements. A GET of one
// variable (tags in hex):
//
//   30 SEQUENCE                             Message
//     02 INTEGER            version         0 is SNMPv1, 1 SNMPv2c
//     04 OCTET STRING       community
//     A0 GetRequest-PDU
//       02 INTEGER          request-id
//       02 INTEGER          error-status    0 in a request
//       02 INTEGER          error-index     0 in a request
//       30 SEQUENCE                         variable-bindings
//         30 SEQUENCE                       VarBind
//           06 OBJECT IDENTIFIER  name      1.3.6.1.2.1.2.2.1.8.1
//           05 NULL               value     none in a GET
//
// A SET of two variables: the same frame, PDU A3, and a value in each VarBind:
//
//   30 SEQUENCE
//     02 INTEGER 0   04 OCTET STRING community
//     A3 SetRequest-PDU
//       02 request-id   02 error-status   02 error-index
//       30 SEQUENCE
//         30 SEQUENCE   06 OBJECT IDENTIFIER name   04 OCTET STRING value
//         30 SEQUENCE   06 OBJECT IDENTIFIER name   02 INTEGER      value
//
// The answer of an agent: PDU A2, error-status and error-index set by the
// agent (0 when all went well), and each value of any of the types below:
//
//   30 SEQUENCE
//     02 INTEGER 0   04 OCTET STRING community
//     A2 GetResponse-PDU
//       02 request-id (as asked)   02 error-status   02 error-index
//       30 SEQUENCE
//         30 SEQUENCE   06 OBJECT IDENTIFIER name   41 Counter32    value
//         ...
//
// A value may also be a number of a type SNMP itself lacks, wrapped in an
// Opaque as net-snmp agents send it (the Float of NET-SNMP-TC, and the same
// scheme for the others): the Opaque holds one element whose tag is the two
// bytes 9F and 30 + the application tag the type would have, and whose
// length is one byte (opaque_number.h says where it may be longer):
//
//   44 Opaque
//     9F 78 Float       4 bytes: IEEE 754 single precision, big-endian
//     9F 79 Double      8 bytes: IEEE 754 double precision, big-endian
//     9F 7A Int64       two's complement
//     9F 7B UInt64      unsigned
//     9F 76 Counter64   unsigned
//
// Some agents send a Float or Double bare, with the second tag byte as the
// value's own tag and no Opaque around it (78 04 3F 80 00 00 is 1.0), and
// snmpget reads it as the wrapped one; the other three bare are refused by
// snmpget, and read here as a value of an unknown type.
//
// SNMPv2c answers have the same frame with version 1; a value may then also
// be an exception (80 noSuchObject, 81 noSuchInstance, 82 endOfMibView, each
// with no contents), and the PDU may be a Report (A8). SNMPv3 wraps the same
// PDU in another frame: see v3_message.h.
//
// A length is one byte 00-7F for 0 to 127, or 8N and then N big-endian bytes.
// Only definite lengths and one-byte tags occur.
//
// What is written is always in the shortest form. What is read may be longer,
// as agents write it: a length in N = 1 to 8 bytes where fewer would do, an
// INTEGER with redundant leading 00 or FF bytes, an OBJECT IDENTIFIER
// sub-identifier with leading 80 groups. Each reader below says how far it
// goes; the limits (8 length bytes, 8 bytes of INTEGER, 9 of an unsigned
// number) are those of net-snmp's manager, which operators check agents with.
#ifndef ZORVEL_CODEC_BER_H_
#define ZORVEL_CODEC_BER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Universal types.
inline constexpr uint8_t kTagInteger = 0x02;
inline constexpr uint8_t kTagOctetString = 0x04;
inline constexpr uint8_t kTagNull = 0x05;
inline constexpr uint8_t kTagOid = 0x06;
inline constexpr uint8_t kTagSequence = 0x30;
// SNMP application types (RFC 1155, RFC 2578).
inline constexpr uint8_t kTagIpAddress = 0x40;
inline constexpr uint8_t kTagCounter32 = 0x41;
inline constexpr uint8_t kTagGauge32 = 0x42;
inline constexpr uint8_t kTagTimeTicks = 0x43;
inline constexpr uint8_t kTagOpaque = 0x44;
inline constexpr uint8_t kTagCounter64 = 0x46;
// UInteger32 (RFC 1442, dropped from SNMPv2 later, still sent by agents).
inline constexpr uint8_t kTagUInteger32 = 0x47;
// The numbers net-snmp wraps in an Opaque (drawn above): the first tag byte,
// then the second, which names the type.
inline constexpr uint8_t kTagOpaqueWrapped = 0x9F;
inline constexpr uint8_t kOpaqueCounter64 = 0x76;
inline constexpr uint8_t kOpaqueFloat = 0x78;
inline constexpr uint8_t kOpaqueDouble = 0x79;
inline constexpr uint8_t kOpaqueInt64 = 0x7A;
inline constexpr uint8_t kOpaqueUInt64 = 0x7B;
// A Float or Double sent bare (drawn above): the same byte as the value's tag.
inline constexpr uint8_t kTagFloat = kOpaqueFloat;
inline constexpr uint8_t kTagDouble = kOpaqueDouble;
// SNMPv1 PDUs (RFC 1157); in SNMPv2c and SNMPv3 A2 is called Response.
inline constexpr uint8_t kTagGetRequest = 0xA0;
inline constexpr uint8_t kTagGetNextRequest = 0xA1;
inline constexpr uint8_t kTagGetResponse = 0xA2;
inline constexpr uint8_t kTagSetRequest = 0xA3;
// The Report PDU of SNMPv2c and SNMPv3 (RFC 3416), same shape as the above.
inline constexpr uint8_t kTagReport = 0xA8;
// SNMPv2 exception values (RFC 3416): a VarBind's value in a Response when
// the agent has no such variable. Each is an empty context-tagged NULL.
inline constexpr uint8_t kTagNoSuchObject = 0x80;
inline constexpr uint8_t kTagNoSuchInstance = 0x81;
inline constexpr uint8_t kTagEndOfMibView = 0x82;

// An OBJECT IDENTIFIER has at most this many arcs (RFC 2578, 3.5).
inline constexpr size_t kMaxOidArcs = 128;

// BerReader: a cursor over encoded bytes. Each Read call parses one element at
// the front and moves past it only on success; on failure the cursor stays
// where it was. The bytes must outlive the reader and what it hands out.
class BerReader {
 public:
  explicit BerReader(std::string_view bytes) : rest_(bytes) {}

  bool empty() const { return rest_.empty(); }

  // ReadElement sets `*out_tag` and `*out_contents` to the next element. It
  // returns false when the bytes there are not one whole element with a
  // one-byte tag and a definite length of at most 8 length bytes.
  bool ReadElement(uint8_t* out_tag, std::string_view* out_contents);
  // ReadTagged is ReadElement that also requires the tag to be `tag`.
  bool ReadTagged(uint8_t tag, std::string_view* out_contents);

 private:
  std::string_view rest_;
};

// The most contents bytes of a signed and of an unsigned number read.
inline constexpr size_t kMaxIntegerBytes = 8;
inline constexpr size_t kMaxUnsignedBytes = 9;

// DecodeInt32 returns the value of INTEGER contents, two's complement, or
// nullopt when they are empty, longer than kMaxIntegerBytes, or hold a value
// outside 32 bits signed. Redundant leading 00 or FF bytes (X.690 8.3.2 asks
// for none) are read.
std::optional<int32_t> DecodeInt32(std::string_view contents);
// DecodeInt64 is DecodeInt32 for a value of 64 bits signed, which may also
// be written in 9 bytes when the first is a 00 pad (as net-snmp reads an
// Int64); nullopt when the contents are empty or the value is beyond 64
// bits signed.
std::optional<int64_t> DecodeInt64(std::string_view contents);
// ReadInt32 reads an INTEGER element whose value fits 32 bits signed
// (DecodeInt32) into `*out`; false otherwise. The reader moves past the
// element when it is an INTEGER, whether or not its value fits.
bool ReadInt32(BerReader* reader, int32_t* out);
// DecodeUnsigned returns the value of the contents of a Counter32, Gauge32,
// TimeTicks, UInteger32, Counter64, UInt64: a big-endian number from 0 to
// `max`. It returns nullopt when they are empty, longer than kMaxUnsignedBytes,
// or hold a value above `max`. Leading 00 bytes are read; so is a first byte
// with its top bit set, as the number it is (an agent that leaves out the 00
// byte before it means no negative count).
std::optional<uint64_t> DecodeUnsigned(std::string_view contents, uint64_t max);
// DecodeOid returns the arcs of OBJECT IDENTIFIER contents, or nullopt when
// they are empty, end inside a sub-identifier, hold a sub-identifier above
// 32 bits, or more than kMaxOidArcs arcs. A sub-identifier padded with
// leading 80 groups (X.690 8.19.2 asks for none) is read.
std::optional<std::vector<uint32_t>> DecodeOid(std::string_view contents);

// AppendElement appends one element: `tag`, the length of `contents` in the
// shortest form, then `contents`.
void AppendElement(std::string* out, uint8_t tag, std::string_view contents);
// SignedContents is the minimal two's-complement contents of `value`.
std::string SignedContents(int64_t value);
// AppendInteger appends an INTEGER element holding `value`.
void AppendInteger(std::string* out, int32_t value);
// UnsignedContents is the minimal contents of `value` as a non-negative
// number (a 00 byte leads when the top bit would be set).
std::string UnsignedContents(uint64_t value);
// OidContents encodes `arcs`, or returns nullopt when they are not an OBJECT
// IDENTIFIER: fewer than 2 or more than kMaxOidArcs arcs, a first arc above
// 2, a second arc above 39 under first arc 0 or 1, or a first sub-identifier
// (40 * first + second) above 32 bits.
std::optional<std::string> OidContents(const std::vector<uint32_t>& arcs);

// ParseOidText returns the arcs of dotted decimal text such as
// "1.3.6.1.2.1.1.5.0" (no leading dot, each arc a 32-bit unsigned number), or
// nullopt for any other text. It does not check that the arcs form a valid
// OBJECT IDENTIFIER; OidContents does.
std::optional<std::vector<uint32_t>> ParseOidText(std::string_view text);
// OidText is `arcs` in dotted decimal, without a leading dot.
std::string OidText(const std::vector<uint32_t>& arcs);

#endif  // ZORVEL_CODEC_BER_H_
