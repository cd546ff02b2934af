/*
 * Matches source files to picture formats through one table, probes them into Info and then
 * delivers their rows. A path's extension gives the kind, and the kind selects the table entry
 * whose probe and open functions do the format's work. Info carries the probe's findings to
 * OpenInFile, so probing has to come first. OpenInFile joins a row buffer and a reader into one
 * stream, which the row functions use until CloseInFile or the next OpenInFile drops it.
 */
#include "source/VelmarManager.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <limits>
#include <new>
#include <vector>

#include "source/Jp2Reader.h"
#include "source/JpegReader.h"
#include "source/KroReader.h"
#include "source/PngReader.h"
#include "source/PsdReader.h"
#include "source/RawReader.h"
#include "source/VelmarUtils.h"

namespace pyratile {

namespace {

constexpr const char* kNoMemory = "Velmar.OpenInFile : No enough memory";

// Turns a failed allocation into false, so that OpenInFile can report it as a message; other
// exceptions pass through.
template <typename T>
bool TryResize(std::vector<T>& buffer, std::size_t size) {
  try {
    buffer.resize(size);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

// The table is built on the first call and lives until the program ends, so spans and pointers
// into it stay valid. Its order is also the order of the extensions in the user's message. Raw has
// a null probe because its dimensions come from a prompt, which the common probe signature cannot
// carry.
std::span<const SourceFormat> SourceFormats() {
  static const SourceFormat formats[] = {
      {skTiff, "Tiff", {".tif", ".tiff"}, ProbeTiffFile, OpenTiffReader},
      {skKro,
       "Kolor Raw",
       {".kro"},
       ProbeKroFile,
       [](const TFileInfo& info, const std::string& path, MessageSink&, unsigned) {
         return OpenKroReader(info, path);
       }},
      {skRaw,
       "Raw",
       {".raw"},
       nullptr,
       [](const TFileInfo& info, const std::string& path, MessageSink&, unsigned) {
         return OpenRawReader(info, path);
       }},
      {skPsd, "Photoshop", {".psd", ".psb"}, ProbePsdFile, OpenPsdReader},
      {skPng,
       "PNG",
       {".png"},
       ProbePngFile,
       [](const TFileInfo& info, const std::string& path, MessageSink& messages, unsigned) {
         return OpenPngReader(info, path, messages);
       }},
      {skJpeg,
       "JPEG",
       {".jpg", ".jpeg"},
       ProbeJpegFile,
       [](const TFileInfo& info, const std::string& path, MessageSink& messages, unsigned) {
         return OpenJpegReader(info, path, messages);
       }},
      // OpenJPEG chooses its own threads, by the picture's size.
      {skJp2,
       "JPEG 2000",
       {".jp2", ".j2k", ".j2c", ".jpx"},
       ProbeJp2File,
       [](const TFileInfo& info, const std::string& path, MessageSink& messages, unsigned) {
         return OpenJp2Reader(info, path, messages);
       }},
  };
  return formats;
}

namespace {

// Null for a kind without a table entry, such as skNone; callers check for it.
const SourceFormat* FormatOf(TSourceKind kind) {
  for (const SourceFormat& format : SourceFormats())
    if (format.Kind == kind) return &format;
  return nullptr;
}

}  // namespace

struct TVelmar::Stream {
  std::vector<uint8_t> Row;
  std::unique_ptr<RowReader> Reader;
};

// Only the last dot counts and case is ignored: "scan.old.TIFF" gives ".tiff" and so skTiff.
TSourceKind SourceKindOf(const std::string& path) {
  const std::string name = FileNameOf(path);
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos) return skNone;
  std::string extension = name.substr(dot);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // plain char can hold for non-ASCII bytes.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const SourceFormat& format : SourceFormats())
    for (const std::string& known : format.Extensions)
      if (extension == known) return format.Kind;
  return skNone;
}

std::string SourceExtensionsText() {
  std::vector<std::string> extensions;
  for (const SourceFormat& format : SourceFormats())
    extensions.insert(extensions.end(), format.Extensions.begin(), format.Extensions.end());
  std::string text;
  // The first extension is tested before the last, so a single one would get no " or ". The list
  // ends as ".j2c or .jpx".
  for (std::size_t i = 0; i < extensions.size(); ++i)
    text += (i == 0 ? "" : i + 1 == extensions.size() ? " or " : ", ") + extensions[i];
  return text;
}

std::string UnsupportedSourceMessage(const std::string& path) {
  const std::string name = FileNameOf(path);
  const auto dot = name.find_last_of('.');
  std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return "Unsupported source type \"" + extension + "\": use a " + SourceExtensionsText() + " file";
}

// Defined here, below Stream, because destroying stream_ needs the complete type.
TVelmar::TVelmar() = default;
TVelmar::~TVelmar() = default;

void TVelmar::ProbeKro(MessageSink& messages) { ProbeKroFile(Info, messages); }

void TVelmar::ProbeRaw(RawDimensionsPrompt& prompt, MessageSink& messages, int ownerLeft, int ownerTop) {
  ProbeRawFile(Info, prompt, messages, ownerLeft + 10, ownerTop + 10);
}

void TVelmar::ProbeTiff(MessageSink& messages) { ProbeTiffFile(Info, messages); }

void TVelmar::ProbePsd(MessageSink& messages) { ProbePsdFile(Info, messages); }

void TVelmar::ProbePng(MessageSink& messages) { ProbePngFile(Info, messages); }

void TVelmar::ProbeJpeg(MessageSink& messages) { ProbeJpegFile(Info, messages); }

void TVelmar::ProbeKind(TSourceKind kind, MessageSink& messages) {
  const SourceFormat* format = FormatOf(kind);
  // skRaw ends up below with Valid false, as its probe is null; ProbeRaw handles that kind.
  if (format != nullptr && format->Probe != nullptr) return format->Probe(Info, messages);
  Info.Valid = false;
}

bool TVelmar::OpenInFile(const std::string& path, MessageSink& messages, unsigned threads) {
  // Closed first, so a failed open leaves no stream rather than the previous file's.
  CloseInFile();
  // Widened before multiplying: 1000000000 pixels of 3 bytes make 3000000000, which exceeds
  // int32_t and is refused with RowSize 0.
  const int64_t rowSize = int64_t{Info.Width} * Info.BytesPerPixel;
  const bool rowSizeFits = rowSize <= std::numeric_limits<int32_t>::max();
  Info.RowSize = rowSizeFits ? static_cast<int32_t>(rowSize) : 0;

  auto stream = std::make_unique<Stream>();
  if (!rowSizeFits || !TryResize(stream->Row, static_cast<std::size_t>(rowSize))) {
    messages.ShowMessage(kNoMemory);
    return false;
  }
  if (const SourceFormat* format = FormatOf(Info.Kind)) stream->Reader = format->Open(Info, path, messages, threads);
  // ReadNextRow lets the reader write straight into Row, so both must agree on the row's byte
  // count.
  if (!stream->Reader || stream->Reader->Layout().RowBytes() != stream->Row.size()) return false;
  // Stored only after every check, so a non-null stream_ always has a reader and a buffer of
  // matching size.
  stream_ = std::move(stream);
  return true;
}

int32_t TVelmar::ReadNextRow(int32_t rowIndex) { return stream_ ? ReadNextRow(rowIndex, stream_->Row.data()) : 0; }

int32_t TVelmar::ReadNextRow(int32_t rowIndex, uint8_t* into) {
  // A negative index must stop here, since the cast below would turn -1 into 4294967295.
  if (!stream_ || rowIndex < 0) return 0;
  return static_cast<int32_t>(stream_->Reader->ReadRow(static_cast<uint32_t>(rowIndex), into));
}

uint32_t TVelmar::ReadRows(uint32_t first, uint32_t count, uint8_t* into) {
  return stream_ ? stream_->Reader->ReadRows(first, count, into) : 0;
}

void TVelmar::CloseInFile() { stream_.reset(); }

// The pointer is good until the stream is closed or replaced; null while nothing is open.
const uint8_t* TVelmar::RowBuffer() const { return stream_ ? stream_->Row.data() : nullptr; }

// Needs a successful OpenInFile beforehand: unlike the row functions, it does not test stream_.
const RowLayout& TVelmar::Layout() const { return stream_->Reader->Layout(); }

}  // namespace pyratile
