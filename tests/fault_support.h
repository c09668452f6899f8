// A fault hook for tests: fails one chosen call of the POSIX layer with one chosen errno.
#pragma once

#include <string_view>

#include "platform/fault.h"

namespace sorvik::platform {

// Fails the nth call (counting from 1) of one operation with one errno; every other call runs.
// Installs itself on construction and restores the previous hook on destruction.
class FailNthCall : public FaultHook {
 public:
  FailNthCall(FaultOp op, int nth, int error) : op_(op), nth_(nth), error_(error) {
    previous_ = set_fault_hook(this);
  }
  ~FailNthCall() override { set_fault_hook(previous_); }
  FailNthCall(const FailNthCall&) = delete;
  FailNthCall& operator=(const FailNthCall&) = delete;

  int before(FaultOp op, std::string_view) override {
    if (op != op_) return 0;
    ++seen_;
    return seen_ == nth_ ? error_ : 0;
  }
  // How many calls of the operation the hook has seen so far.
  int seen() const { return seen_; }

 private:
  FaultOp op_;
  int nth_;
  int error_;
  int seen_ = 0;
  FaultHook* previous_ = nullptr;
};

}  // namespace sorvik::platform
