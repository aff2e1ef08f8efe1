// SPDX-License-Identifier: Apache-2.0
// Failure: the one way a procedure reports that something went wrong.
//
// A failure is thrown where it is found and caught by the error report of the
// nearest procedure that has one; its description is the text that report
// logs. Bad bytes from the network are not failures: decoders return
// std::optional and the caller drops what does not parse.
#ifndef ZORVEL_BASE_FAILURE_H_
#define ZORVEL_BASE_FAILURE_H_

#include <stdexcept>
#include <string>

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& description)
      : std::runtime_error(description) {}
  std::string description() const { return what(); }
};

#endif  // ZORVEL_BASE_FAILURE_H_
