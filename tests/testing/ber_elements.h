// SPDX-License-Identifier: Apache-2.0
// BER elements put together by hand in the codec's tests, for messages the
// encoders would never write.
#ifndef ZORVEL_TESTING_BER_ELEMENTS_H_
#define ZORVEL_TESTING_BER_ELEMENTS_H_

#include <cstdint>
#include <string>

// Tlv is the element of `tag` around `contents`, its length in the shortest
// form.
std::string Tlv(uint8_t tag, const std::string& contents);
// Int is the INTEGER element of `value`.
std::string Int(int64_t value);

#endif  // ZORVEL_TESTING_BER_ELEMENTS_H_
