#include "source/VelmarManager.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "source/TiffRowReader.h"
#include "source/VelmarUtils.h"

namespace pyratile {

namespace {

constexpr const char* kKroHeaderError = "KRO Header error";
constexpr const char* kBitsError = "The image must be 8 or 16 bits";
constexpr const char* kKroChannelsError = "The number of color channels must be 4";
constexpr const char* kTiffChannelsError = "The number of color channels must be 3 or 4";
constexpr const char* kZeroSize = "Height or Width = 0";
constexpr const char* kNoMemory = "Velmar.OpenInFile : No enough memory";
constexpr const char* kTiffNotOpened = "The file cannot be opened as a TIFF image";
constexpr const char* kTiffColourModel = "The colour model of this TIFF image is not supported: ";
constexpr const char* kTiffNotReadable = "Velmar.OpenInFile : The TIFF file cannot be read";

constexpr std::size_t kKroHeaderSize = 20;
// Large enough that rows of a narrow image are not read a few hundred bytes at a time.
constexpr std::size_t kFileBufferSize = 1 << 20;

uint32_t BigEndian32At(const uint8_t* bytes) {
  uint32_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return std::endian::native == std::endian::little ? SwapBytes32(value) : value;
}

template <typename T>
bool TryResize(std::vector<T>& buffer, std::size_t size) {
  try {
    buffer.resize(size);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void Forward(TiffHook hook, const char* module, const char* format, va_list args) {
  if (hook == nullptr) return;
  va_list measuring;
  va_copy(measuring, args);
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  std::string message(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(message.data(), message.size() + 1, format, args);
  hook(module != nullptr ? module : "", message);
}

void TiffWarningHandler(const char* module, const char* format, va_list args) {
  Forward(TiffWarningHook, module, format, args);
}

void TiffErrorHandler(const char* module, const char* format, va_list args) {
  Forward(TiffErrorHook, module, format, args);
}

}  // namespace

TiffHook TiffWarningHook = nullptr;
TiffHook TiffErrorHook = nullptr;

void InstallTiffHandlers() {
  TIFFSetWarningHandler(TiffWarningHandler);
  TIFFSetErrorHandler(TiffErrorHandler);
}

struct TVelmar::Stream {
  std::vector<uint8_t> Row;
  BufferedFile Input;
  std::unique_ptr<TiffRowReader> Tiff;
};

TVelmar::TVelmar() = default;
TVelmar::~TVelmar() = default;

void TVelmar::ProbeKro(MessageSink& messages) {
  Info.Valid = false;
  Info.FileSize = GetFileSize64(Info.FileName);
  Info.Kind = skKro;

  uint8_t header[kKroHeaderSize] = {};
  std::size_t got = 0;
  if (const BufferedFile file = OpenForReading(Info.FileName, kKroHeaderSize); file.File)
    got = std::fread(header, 1, sizeof header, file.File.get());
  if (got < kKroHeaderSize || std::memcmp(header, "KRO", 3) != 0 || header[3] != 1) {
    messages.ShowMessage(kKroHeaderError);
    return;
  }
  const uint32_t bits = BigEndian32At(header + 12);
  if (bits != 8 && bits != 16) {
    messages.ShowMessage(kBitsError);
    return;
  }
  Info.BitsPerChannel = static_cast<uint8_t>(bits);
  if (BigEndian32At(header + 16) != 4) {
    messages.ShowMessage(kKroChannelsError);
    return;
  }
  Info.Channels = 4;
  const uint32_t height = BigEndian32At(header + 8);
  const uint32_t width = BigEndian32At(header + 4);
  if (height == 0 || width == 0) {
    messages.ShowMessage(kZeroSize);
    return;
  }
  Info.Width = width;
  Info.Height = height;
  Info.BytesPerPixel = bits == 8 ? 4 : 8;
  Info.Valid = true;
}

void TVelmar::ProbeRaw(RawDimensionsPrompt& prompt, MessageSink& messages, int ownerLeft, int ownerTop) {
  Info.Valid = false;
  Info.FileSize = GetFileSize64(Info.FileName);
  Info.Kind = skRaw;

  const auto dimensions = prompt.AskRawDimensions(Info.FileSize, ownerLeft + 10, ownerTop + 10);
  if (!dimensions) return;
  if (dimensions->Width <= 0 || dimensions->Height <= 0) {
    messages.ShowMessage(kZeroSize);
    return;
  }
  Info.Width = static_cast<uint32_t>(dimensions->Width);
  Info.Height = static_cast<uint32_t>(dimensions->Height);
  Info.BitsPerChannel = dimensions->EightBit ? 8 : 16;
  Info.BytesPerPixel = dimensions->EightBit ? 3 : 6;
  Info.Channels = 3;
  Info.Valid = true;
}

void TVelmar::ProbeTiff(MessageSink& messages) {
  Info.Valid = false;
  Info.FileSize = GetFileSize64(Info.FileName);
  Info.Kind = skTiff;

  const TiffHandle tiff = OpenTiff(Info.FileName);
  if (!tiff) {
    messages.ShowMessage(kTiffNotOpened);
    return;
  }
  uint32_t width = 0;
  uint32_t height = 0;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  Info.Width = width;
  Info.Height = height;
  if (width == 0 || height == 0) {
    messages.ShowMessage(kZeroSize);
    return;
  }
  uint16_t bits = 0;
  uint16_t samples = 0;
  TIFFGetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  Info.BitsPerChannel = static_cast<uint8_t>(bits);
  const bool depthAccepted = Info.BitsPerChannel == 8 || Info.BitsPerChannel == 16;
  if (!depthAccepted) messages.ShowMessage(kBitsError);
  Info.Channels = static_cast<uint8_t>(samples);
  const bool channelsAccepted = Info.Channels == 3 || Info.Channels == 4;
  if (!channelsAccepted) messages.ShowMessage(kTiffChannelsError);
  Info.BytesPerPixel = static_cast<uint8_t>(Info.BitsPerChannel == 16 ? Info.Channels * 2 : Info.Channels);
  if (!depthAccepted || !channelsAccepted) return;

  // Samples that are not R, G, B in that order would be tiled in wrong colours.
  if (const std::string problem = TiffColourProblem(tiff.get()); !problem.empty()) {
    messages.ShowMessage(kTiffColourModel + problem);
    return;
  }
  Info.Valid = true;
}

bool TVelmar::OpenInFile(const std::string& path, MessageSink& messages) {
  CloseInFile();
  const int64_t rowSize = int64_t{Info.Width} * Info.BytesPerPixel;
  const bool rowSizeFits = rowSize <= std::numeric_limits<int32_t>::max();
  Info.RowSize = rowSizeFits ? static_cast<int32_t>(rowSize) : 0;

  auto stream = std::make_unique<Stream>();
  if (!rowSizeFits || !TryResize(stream->Row, static_cast<std::size_t>(rowSize))) {
    messages.ShowMessage(kNoMemory);
    return false;
  }
  switch (Info.Kind) {
    case skKro:
    case skRaw:
      // A file that cannot be opened is not reported here: the first read delivers nothing.
      stream->Input = OpenForReading(path, kFileBufferSize);
      if (stream->Input.File && Info.Kind == skKro) std::fseek(stream->Input.File.get(), kKroHeaderSize, SEEK_SET);
      break;
    case skTiff: {
      TiffHandle tiff = OpenTiff(path);
      if (!tiff) {
        messages.ShowMessage(kTiffNotReadable);
        return false;
      }
      try {
        stream->Tiff = TiffRowReader::Create(std::move(tiff), Info.Width, Info.Channels, Info.BitsPerChannel);
      } catch (const std::bad_alloc&) {
        messages.ShowMessage(kNoMemory);
        return false;
      } catch (const std::length_error&) {  // chunk sizes beyond what a vector can hold
        messages.ShowMessage(kNoMemory);
        return false;
      }
      // The file no longer has the shape the probe saw.
      if (!stream->Tiff) {
        messages.ShowMessage(kTiffNotReadable);
        return false;
      }
      break;
    }
    default:
      return false;
  }
  stream_ = std::move(stream);
  return true;
}

int32_t TVelmar::ReadNextRow(int32_t rowIndex) {
  if (!stream_) return 0;
  uint8_t* row = stream_->Row.data();
  if (stream_->Tiff) {
    return rowIndex >= 0 && stream_->Tiff->ReadRow(static_cast<uint32_t>(rowIndex), row)
               ? static_cast<int32_t>(stream_->Row.size())
               : 0;
  }
  std::FILE* file = stream_->Input.File.get();
  if (file == nullptr) return 0;
  return static_cast<int32_t>(std::fread(row, 1, stream_->Row.size(), file));
}

void TVelmar::CloseInFile() { stream_.reset(); }

const uint8_t* TVelmar::RowBuffer() const { return stream_ ? stream_->Row.data() : nullptr; }

}  // namespace pyratile
