// What a name leads to, in the words of the messages about inputs and outputs alike.
#pragma once

#include <sys/types.h>

namespace hs {

// "a FIFO", "a character device", "a socket", "a block device", "a folder", "a regular file",
// "a link" (an st_mode).
const char* file_kind(mode_t mode);

}  // namespace hs
