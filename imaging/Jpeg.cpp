#include "imaging/Jpeg.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "files/AtomicFile.h"
#include "imaging/JpegErrorTrap.h"
#include "source/VelmarUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pyratile {
namespace {

[[noreturn]] void ThrowStartFailure(const JpegErrorTrap& trap) {
  throw ImagingError(std::string("Cannot start the JPEG library: ") + trap.Message);
}

// Rows handed to libjpeg per call: enough to let it work a whole MCU row at a time.
constexpr int kRowBatch = 16;

struct FdCloser {
  int Fd;
  ~FdCloser() { ::close(Fd); }
};

std::string SystemReason(int error) { return std::strerror(error); }

// Reads the whole file into bytes, in one read when its size holds. False when there is no regular
// file to open, or with readError set when reading it failed.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, int& readError) {
  readError = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const FdCloser closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  // One byte beyond the size shows whether the file grew meanwhile.
  std::size_t used = 0;
  bytes.resize(static_cast<std::size_t>(status.st_size) + 1);
  for (;;) {
    const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      readError = errno;
      return false;
    }
    used += static_cast<std::size_t>(got);
    // A regular file gives less than asked only at its end: no second call just to see it end.
    if (used < bytes.size()) break;
    bytes.resize(used * 2);
  }
  bytes.resize(used);
  return true;
}

void ClearKeepingBuffer(RgbImage& image) {
  image.Width = image.Height = 0;
  image.Pixels.clear();
}

bool StartsWithJpegMarker(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

// A libjpeg destination that fills a growing byte vector kept across images.
struct VectorDestination {
  jpeg_destination_mgr Manager;  // first member: libjpeg hands us a pointer to it
  std::vector<uint8_t>* Bytes = nullptr;
  std::size_t Used = 0;
};

VectorDestination* DestinationOf(j_compress_ptr info) {
  return reinterpret_cast<VectorDestination*>(info->dest);
}

void StartDestination(j_compress_ptr info) {
  VectorDestination* destination = DestinationOf(info);
  destination->Manager.next_output_byte = destination->Bytes->data();
  destination->Manager.free_in_buffer = destination->Bytes->size();
  destination->Used = 0;
}

boolean GrowDestination(j_compress_ptr info) {
  VectorDestination* destination = DestinationOf(info);
  std::vector<uint8_t>& bytes = *destination->Bytes;
  const std::size_t full = bytes.size();
  bool grown = true;
  try {
    bytes.resize(full * 2);
  } catch (...) {
    grown = false;
  }
  if (!grown) ERREXIT(info, JERR_OUT_OF_MEMORY);
  destination->Manager.next_output_byte = bytes.data() + full;
  destination->Manager.free_in_buffer = bytes.size() - full;
  return TRUE;
}

void FinishDestination(j_compress_ptr info) {
  VectorDestination* destination = DestinationOf(info);
  destination->Used = destination->Bytes->size() - destination->Manager.free_in_buffer;
}

}  // namespace

struct JpegDecoder::State {
  JpegErrorTrap Trap;
  jpeg_decompress_struct Info;
  std::vector<uint8_t> Bytes;
  std::string Path;
  std::string Failure;  // what DecodeInto throws for the opened file
  bool HeaderRead = false;
  RgbImage Clipped;  // rows that do not lie wholly inside the target, on their way through CopyRect

  State() {
    Info.err = InstallJpegErrorTrap(Trap);
    if (setjmp(Trap.Jump)) ThrowStartFailure(Trap);
    jpeg_create_decompress(&Info);
  }
  ~State() { jpeg_destroy_decompress(&Info); }

  // False, with Trap.Message set, when libjpeg raised an error.
  bool ReadHeader() {
    if (setjmp(Trap.Jump)) {
      jpeg_abort_decompress(&Info);
      return false;
    }
    jpeg_mem_src(&Info, Bytes.data(), Bytes.size());
    jpeg_read_header(&Info, TRUE);
    Info.out_color_space = JCS_RGB;
    return true;
  }

  // False, with Trap.Message set, when libjpeg raised an error.
  bool Decode(RgbImage& target, uint32_t x, uint32_t y) {
    if (setjmp(Trap.Jump)) {
      jpeg_abort_decompress(&Info);
      return false;
    }
    jpeg_start_decompress(&Info);
    const bool fitsAcross = x <= target.Width && Info.output_width <= target.Width - x;
    JSAMPROW rows[kRowBatch];
    while (Info.output_scanline < Info.output_height) {
      const JDIMENSION first = Info.output_scanline;
      const JDIMENSION count = std::min<JDIMENSION>(kRowBatch, Info.output_height - first);
      const bool inside = fitsAcross && y <= target.Height && first + count <= target.Height - y;
      if (inside) {
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = target.Row(y + first + i) + std::size_t{x} * 3;
        jpeg_read_scanlines(&Info, rows, count);
      } else {
        Clipped.Width = Info.output_width;
        Clipped.Height = count;
        Clipped.Pixels.resize(std::size_t{Clipped.Width} * count * 3);
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = Clipped.Row(i);
        Clipped.Height = jpeg_read_scanlines(&Info, rows, count);
        CopyRect(Clipped, target, x, y + first);
      }
    }
    jpeg_finish_decompress(&Info);
    return true;
  }
};

JpegDecoder::JpegDecoder() : state_(std::make_unique<State>()) {}
JpegDecoder::~JpegDecoder() = default;

RgbImage JpegDecoder::Load(const std::string& path) {
  RgbImage image;
  Load(path, image);
  return image;
}

void JpegDecoder::Load(const std::string& path, RgbImage& image) {
  ClearKeepingBuffer(image);
  const ImageSize size = Open(path);
  try {
    image.Pixels.resize(std::size_t{size.Width} * size.Height * 3);  // keeps the buffer of the last image
    image.Width = size.Width;
    image.Height = size.Height;
    DecodeInto(image, 0, 0);
  } catch (...) {
    ClearKeepingBuffer(image);
    throw;
  }
}

ImageSize JpegDecoder::Open(const std::string& path) {
  State& state = *state_;
  if (state.HeaderRead) jpeg_abort_decompress(&state.Info);  // the last file was opened and never decoded
  state.HeaderRead = false;
  state.Path = path;
  state.Failure.clear();
  int readError = 0;
  if (!ReadWholeFile(path, state.Bytes, readError)) {
    if (readError != 0) state.Failure = "Cannot read " + ShownPath(path) + ": " + SystemReason(readError);
    return {};
  }
  if (!StartsWithJpegMarker(state.Bytes)) return {};
  if (!state.ReadHeader()) {
    state.Failure = "Cannot decode " + ShownPath(path) + ": " + state.Trap.Message;
    return {};
  }
  state.HeaderRead = true;
  return {state.Info.image_width, state.Info.image_height};
}

void JpegDecoder::DecodeInto(RgbImage& target, uint32_t x, uint32_t y) {
  State& state = *state_;
  if (!state.Failure.empty()) throw ImagingError(state.Failure);
  if (!state.HeaderRead) return;
  state.HeaderRead = false;
  bool decoded = false;
  try {
    decoded = state.Decode(target, x, y);
  } catch (...) {  // a buffer for clipped rows could not be allocated
    jpeg_abort_decompress(&state.Info);
    throw;
  }
  if (!decoded) throw ImagingError("Cannot decode " + ShownPath(state.Path) + ": " + state.Trap.Message);
}

struct JpegEncoder::State {
  JpegErrorTrap Trap;
  jpeg_compress_struct Info;
  std::vector<uint8_t> Bytes = std::vector<uint8_t>(1 << 16);
  VectorDestination Destination;

  State() {
    Info.err = InstallJpegErrorTrap(Trap);
    if (setjmp(Trap.Jump)) ThrowStartFailure(Trap);
    jpeg_create_compress(&Info);
    Destination.Manager.init_destination = StartDestination;
    Destination.Manager.empty_output_buffer = GrowDestination;
    Destination.Manager.term_destination = FinishDestination;
    Destination.Bytes = &Bytes;
    Info.dest = &Destination.Manager;
  }
  ~State() { jpeg_destroy_compress(&Info); }

  // False, with Trap.Message set, when libjpeg raised an error. The file's bytes end up in Bytes.
  bool Encode(RgbView image, int quality) {
    if (setjmp(Trap.Jump)) {
      jpeg_abort_compress(&Info);
      return false;
    }
    Info.image_width = image.Width;
    Info.image_height = image.Height;
    Info.input_components = 3;
    Info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&Info);
    jpeg_set_quality(&Info, quality, TRUE);
    jpeg_start_compress(&Info, TRUE);
    JSAMPROW rows[kRowBatch];
    while (Info.next_scanline < Info.image_height) {
      const JDIMENSION first = Info.next_scanline;
      const JDIMENSION count = std::min<JDIMENSION>(kRowBatch, Info.image_height - first);
      // libjpeg only reads the rows, though its signature does not say so.
      for (JDIMENSION i = 0; i < count; ++i) rows[i] = const_cast<JSAMPROW>(image.Row(first + i));
      jpeg_write_scanlines(&Info, rows, count);
    }
    jpeg_finish_compress(&Info);
    return true;
  }
};

JpegEncoder::JpegEncoder() : state_(std::make_unique<State>()) {}
JpegEncoder::~JpegEncoder() = default;

void JpegEncoder::Save(RgbView image, const std::string& path, int quality) {
  if (image.Empty()) return;
  if (!state_->Encode(image, quality)) {
    throw ImagingError("Cannot encode " + ShownPath(path) + ": " + state_->Trap.Message);
  }
  const std::string_view bytes(reinterpret_cast<const char*>(state_->Bytes.data()), state_->Destination.Used);
  if (const std::error_code error = WriteFileAtomically(path, bytes))
    throw ImagingError("Cannot write " + ShownPath(path) + ": " + error.message());
}

RgbImage LoadJpeg(const std::string& path) { return JpegDecoder().Load(path); }

void SaveJpeg(const RgbImage& image, const std::string& path, int quality) {
  JpegEncoder().Save(image, path, quality);
}

}  // namespace pyratile
