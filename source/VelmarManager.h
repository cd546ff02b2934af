#pragma once
// The source image: what a probe learns about a source file, and the row stream a run reads.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "source/FileInfo.h"
#include "source/RowReader.h"
#include "source/TiffReader.h"
#include "source/UserPrompts.h"

namespace pyratile {

// One source format: the extensions that select it, its probe and its opener. Adding a format is its reader
// and one row of SourceFormats().
struct SourceFormat {
  TSourceKind Kind;
  const char* Name;                     // for the file dialog
  std::vector<std::string> Extensions;  // with their dots, in lower case
  // Fills the info from the file; null for a format whose dimensions come from the user (skRaw).
  void (*Probe)(TFileInfo& info, MessageSink& messages);
  // A reader of the rows the probe described; null, after a message, when there is none. threads: how
  // many may decode at once (0: one per core), for the formats that decode in parallel.
  std::unique_ptr<RowReader> (*Open)(const TFileInfo& info, const std::string& path, MessageSink& messages,
                                     unsigned threads);
};

// Every source format, in the order messages and the file dialog name them.
std::span<const SourceFormat> SourceFormats();

// The kind of source a file's extension selects, in any case; skNone when it selects none.
TSourceKind SourceKindOf(const std::string& path);

// The extensions SourceKindOf knows, for messages: ".tif, .tiff, ... or .jpeg".
std::string SourceExtensionsText();
// The refusal of a file whose extension selects no kind: "Unsupported source type ".GIF": use a ... file".
std::string UnsupportedSourceMessage(const std::string& path);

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
  void ProbePsd(MessageSink& messages);
  void ProbePng(MessageSink& messages);
  void ProbeJpeg(MessageSink& messages);
  // The probe of a kind that describes itself: any but skRaw, whose dimensions come from the user, and
  // skNone, which leaves the source not valid without a message.
  void ProbeKind(TSourceKind kind, MessageSink& messages);

  // Prepares streaming: opens the reader of Info.Kind and allocates the row buffer. threads: how many
  // threads may decode the rows ahead of the caller, where the format allows (0: one per core).
  bool OpenInFile(const std::string& path, MessageSink& messages, unsigned threads = 1);
  // Fills the row buffer with the next row (rows are read in increasing order) and returns the
  // number of bytes delivered; 0 when nothing could be read.
  int32_t ReadNextRow(int32_t rowIndex);
  // The same into a buffer of the caller's, of Info.RowSize bytes.
  int32_t ReadNextRow(int32_t rowIndex, uint8_t* into);
  // Up to count rows from first on into a buffer of the caller's, Info.RowSize bytes each, as many as
  // the reader gives in one go (RowReader::ReadRows); returns how many came whole.
  uint32_t ReadRows(uint32_t first, uint32_t count, uint8_t* into);
  void CloseInFile();

  // The row the last ReadNextRow filled: Info.RowSize bytes laid out as Layout() says; null when closed.
  const uint8_t* RowBuffer() const;
  // The layout of the rows of the open stream; only valid between OpenInFile and CloseInFile.
  const RowLayout& Layout() const;

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
};

}  // namespace pyratile
