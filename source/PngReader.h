#pragma once
// PNG sources through libpng, one row at a time. Interlaced files cannot be streamed: they are decoded
// whole on the first row, within kWholeImageBudget.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pyratile {

// The rows as the reader delivers them: palettes expanded to RGB, grey of 1, 2 or 4 bits widened to 8.
struct PngDescription {
  uint32_t Width = 0;
  uint32_t Height = 0;
  int Bits = 8;      // 8 or 16
  int Channels = 0;  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGB and alpha
  bool Interlaced = false;
  std::vector<uint8_t> IccProfile;  // the iCCP chunk, empty when absent
};

class PngRowReader {
 public:
  struct State;
  explicit PngRowReader(std::unique_ptr<State> state);  // see Open
  ~PngRowReader();
  PngRowReader(const PngRowReader&) = delete;
  PngRowReader& operator=(const PngRowReader&) = delete;

  // Reads the chunks before the image data. Empty, with problem set to a text for the user, when the file
  // is no PNG libpng can read or an interlaced one beyond the budget.
  static std::unique_ptr<PngRowReader> Open(const std::string& path, std::string& problem);

  const PngDescription& Description() const;

  // Fills out with the next row, 16-bit samples big-endian as stored. False when the data is corrupt or
  // cut short, or an interlaced image finds no memory.
  bool ReadRow(uint8_t* out);

 private:
  std::unique_ptr<State> state_;
};

}  // namespace pyratile
