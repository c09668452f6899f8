/*
 * Stores the single global fault hook; set_fault_hook swaps it and returns the previous one.
 */
#include "platform/fault.h"

namespace sorvik::platform {

namespace detail {
FaultHook* g_fault_hook = nullptr;
}

FaultHook* set_fault_hook(FaultHook* hook) {
  FaultHook* previous = detail::g_fault_hook;
  detail::g_fault_hook = hook;
  return previous;
}

}  // namespace sorvik::platform
