// A test seam in the POSIX layer: a hook, null by default, that the wrappers of posix.h
// consult before each system call so that a test can make a chosen call fail with a chosen
// errno. Without a hook the cost is one predictable branch per call.
#pragma once

#include <cstdint>
#include <string_view>

namespace sorvik::platform {

// The wrapped calls that can be failed.
enum class FaultOp : std::uint8_t {
  kOpen,    // open_cloexec, openat_cloexec
  kWrite,   // write_all (once per call, before the first byte)
  kFlush,   // full_flush
  kRename,  // rename_path
  kUnlink,  // unlink_quietly
  kMkdir,   // make_dir, and each level of make_dirs
  kLock,    // lock_file
  kStat,    // file_info, file_mode
};

// Decides the fate of each wrapped call. before() returns 0 to let the call run, or an errno
// value that the wrapper then reports as the call's failure without making it. path is the
// path the call names, empty for calls on a descriptor.
class FaultHook {
 public:
  virtual ~FaultHook() = default;
  virtual int before(FaultOp op, std::string_view path) = 0;
};

// Installs hook (nullptr removes it) and returns the previous one. Not thread-safe: the tool
// has one thread, and tests install hooks around single-threaded code.
FaultHook* set_fault_hook(FaultHook* hook);

namespace detail {
extern FaultHook* g_fault_hook;
}

// 0, or the errno the installed hook wants this call to fail with.
inline int injected_fault(FaultOp op, std::string_view path = {}) {
  if (detail::g_fault_hook == nullptr) [[likely]] return 0;
  return detail::g_fault_hook->before(op, path);
}

}  // namespace sorvik::platform
