#include "platform/ErrnoText.h"

#include <cstring>

namespace platform {

std::string ErrnoText(int error) {
  // The GNU strerror_r: the same texts as strerror, written to our buffer or a static one.
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);
}

}  // namespace platform
