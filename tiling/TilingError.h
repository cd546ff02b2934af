#pragma once
#include <stdexcept>

namespace pyratile {

// A failure that ends a run: a file or folder that cannot be written, a tile that cannot be decoded.
// The text is shown to the user as it stands, so it names the path and the reason.
class TilingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace pyratile
