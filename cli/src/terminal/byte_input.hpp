#pragma once

namespace quarvel::cli {

// Reads one byte, waiting for it (also on a non-blocking descriptor) and retrying after
// signals; false when the input has ended or failed for good.
bool read_byte(int fd, unsigned char& byte);

}  // namespace quarvel::cli
