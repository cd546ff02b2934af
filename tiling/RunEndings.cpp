#include "tiling/RunEndings.h"

#include "source/VelmarUtils.h"

namespace pyratile {

std::string IncompleteStatus(uint32_t failedRow, uint32_t height) {
  return "Pyramid incomplete: the source could not be read from row " + FormatThousands(int64_t{failedRow} + 1) +
         " of " + FormatThousands(height) + " on, so the tiles of the rows below are missing";
}

std::string UnreadRowMessage(uint32_t failedRow, const std::string& sourcePath, const std::string& cause) {
  return "Row " + FormatThousands(int64_t{failedRow} + 1) + " of " + ShownPath(sourcePath) + " cannot be read: " + cause;
}

}  // namespace pyratile
