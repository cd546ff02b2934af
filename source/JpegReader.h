#pragma once
// JPEG sources through libjpeg-turbo, by scanlines. Progressive files (and others stored in several scans)
// need libjpeg's whole-image coefficient buffer: they are read within kWholeImageBudget. EXIF orientation is
// not applied.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pyratile {

// The rows as the reader delivers them: YCbCr turned into RGB, YCCK into CMYK, and Adobe's inverted CMYK
// turned back, so that 0 is no ink.
struct JpegDescription {
  uint32_t Width = 0;
  uint32_t Height = 0;
  int Channels = 0;  // 1 grey, 3 RGB, 4 CMYK; always 8 bits
  bool WholeImage = false;  // progressive or otherwise in several scans
  std::vector<uint8_t> IccProfile;  // the APP2 markers joined, empty when absent
};

class JpegRowReader {
 public:
  struct State;
  explicit JpegRowReader(std::unique_ptr<State> state);  // see Open
  ~JpegRowReader();
  JpegRowReader(const JpegRowReader&) = delete;
  JpegRowReader& operator=(const JpegRowReader&) = delete;

  // Reads the markers before the image data. Empty, with problem set to a text for the user, when libjpeg
  // cannot read them, the colour model is none of the three or a whole-image file exceeds the budget.
  static std::unique_ptr<JpegRowReader> Open(const std::string& path, std::string& problem);

  const JpegDescription& Description() const;

  // Fills out with the next row. False when the data is corrupt or cut short.
  bool ReadRow(uint8_t* out);

 private:
  std::unique_ptr<State> state_;
};

}  // namespace pyratile
