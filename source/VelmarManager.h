#pragma once
// The source image: what a probe learns about a KRO, RAW or TIFF file, and the row stream a run reads.

#include <cstdint>
#include <memory>
#include <string>

#include "source/UserPrompts.h"

namespace pyratile {

enum TSourceKind : uint8_t { skNone = 0, skKro = 1, skRaw = 2, skTiff = 3 };

struct TFileInfo {
  std::string FileName;
  int64_t FileSize = -1;
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint8_t BitsPerChannel = 0;
  uint8_t Channels = 0;
  uint8_t BytesPerPixel = 0;
  int32_t RowSize = 0;
  TSourceKind Kind = skNone;
  bool Valid = false;
};

class TVelmar {
 public:
  TVelmar();
  ~TVelmar();
  TVelmar(const TVelmar&) = delete;
  TVelmar& operator=(const TVelmar&) = delete;

  TFileInfo Info;

  void ProbeKro(MessageSink& messages);
  void ProbeRaw(RawDimensionsPrompt& prompt, MessageSink& messages, int ownerLeft, int ownerTop);
  void ProbeTiff(MessageSink& messages);

  // Prepares streaming: sizes and allocates the row buffer and opens the source.
  bool OpenInFile(const std::string& path, MessageSink& messages);
  // Fills the row buffer with the next row (rows are read in increasing order) and returns the
  // number of bytes delivered; 0 when nothing could be read.
  int32_t ReadNextRow(int32_t rowIndex);
  void CloseInFile();

  // The row the last ReadNextRow filled: Info.RowSize bytes of interleaved samples; null when closed.
  const uint8_t* RowBuffer() const;

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
};

// Installed once at start-up: routes libtiff's diagnostics to the hooks (silent while unset).
using TiffHook = void (*)(const std::string& module, const std::string& message);
extern TiffHook TiffWarningHook;
extern TiffHook TiffErrorHook;
void InstallTiffHandlers();

}  // namespace pyratile
