#pragma once
// libjpeg reports errors through error_exit, which must not return. The trap jumps back to the setjmp of
// the call in progress; the functions holding that setjmp keep only trivially destructible locals, so the
// jump skips no destructor. Warnings mean corrupt or truncated data, so they fail as well.

#include <csetjmp>
#include <cstdio>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace pyratile {

struct JpegErrorTrap {
  jpeg_error_mgr Manager;  // first member: libjpeg hands us a pointer to it
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

[[noreturn]] inline void JumpOnJpegError(j_common_ptr info) {
  auto* trap = reinterpret_cast<JpegErrorTrap*>(info->err);
  (*info->err->format_message)(info, trap->Message);
  std::longjmp(trap->Jump, 1);
}

// Installs the trap as the error manager of info's owner: errors and warnings jump, nothing is printed.
inline jpeg_error_mgr* InstallJpegErrorTrap(JpegErrorTrap& trap) {
  jpeg_std_error(&trap.Manager);
  trap.Manager.error_exit = JumpOnJpegError;
  trap.Manager.emit_message = [](j_common_ptr info, int level) {
    if (level < 0) JumpOnJpegError(info);
  };
  trap.Manager.output_message = [](j_common_ptr) {};
  trap.Message[0] = '\0';
  return &trap.Manager;
}

}  // namespace pyratile
