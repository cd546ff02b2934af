/*
 * Decodes and encodes JPEG through libjpeg, with one library object and one byte buffer kept per
 * decoder or encoder. A decoder goes from Open, which reads the file and its header, to
 * DecodeInto, which writes rows straight into the target or through a clipped batch. An encoder
 * compresses into a growing vector that Save then writes to disk and Saved exposes. A libjpeg
 * error jumps back to the setjmp of the State method in progress, which returns false, and the
 * public method turns that into an ImagingError.
 */
#include "imaging/Jpeg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "files/AtomicFile.h"
#include "imaging/ImageFile.h"
#include "imaging/JpegErrorTrap.h"
#include "source/VelmarUtils.h"

namespace pyratile {
namespace {

// Runs after the jump has landed back in C++ code, so the exception does not have to pass through
// libjpeg's own frames.
[[noreturn]] void ThrowStartFailure(const JpegErrorTrap& trap) {
  throw ImagingError(std::string("Cannot start the JPEG library: ") + trap.Message);
}

// Rows handed to libjpeg per call: enough to let it work a whole MCU row at a time.
constexpr int kRowBatch = 16;

// A libjpeg destination that fills a growing byte vector kept across images.
struct VectorDestination {
  jpeg_destination_mgr Manager;  // first member: libjpeg hands us a pointer to it
  std::vector<uint8_t>* Bytes = nullptr;
  // How many bytes at the front of the vector belong to the finished file; the vector itself is
  // usually longer.
  std::size_t Used = 0;
};

VectorDestination* DestinationOf(j_compress_ptr info) { return reinterpret_cast<VectorDestination*>(info->dest); }

// Offers the vector at its full length, including what earlier images made it grow to. Used goes
// to 0 so that an encode failing after this point leaves Saved() empty.
void StartDestination(j_compress_ptr info) {
  VectorDestination* destination = DestinationOf(info);
  destination->Manager.next_output_byte = destination->Bytes->data();
  destination->Manager.free_in_buffer = destination->Bytes->size();
  destination->Used = 0;
}

// libjpeg calls this when the buffer is full, whatever free_in_buffer says, so every old byte
// counts as written. 65536 bytes become 131072, and output goes on at offset 65536 with 65536
// free.
boolean GrowDestination(j_compress_ptr info) {
  VectorDestination* destination = DestinationOf(info);
  std::vector<uint8_t>& bytes = *destination->Bytes;
  const std::size_t full = bytes.size();
  bool grown = true;
  // ERREXIT leaves by longjmp, which must not jump out of a catch block with the exception still
  // alive. The flag carries the failure past the handler first.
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

// With 131072 bytes in the vector and 31072 still free, the file is 100000 bytes long.
void FinishDestination(j_compress_ptr info) {
  VectorDestination* destination = DestinationOf(info);
  destination->Used = destination->Bytes->size() - destination->Manager.free_in_buffer;
}

}  // namespace

// Info.err points into Trap, so a State must stay at one address; the decoder holds it by pointer.
struct JpegDecoder::State {
  JpegErrorTrap Trap;
  jpeg_decompress_struct Info;
  EncodedFile File;
  // True from a header read well until DecodeInto or the next Open; while it is true, libjpeg is
  // in the middle of a file and must be aborted before another.
  bool HeaderRead = false;
  RgbImage Clipped;  // rows that do not lie wholly inside the target, on their way through CopyRect

  State() {
    // The trap goes in first, because creating the decompressor can itself raise an error.
    Info.err = InstallJpegErrorTrap(Trap);
    if (setjmp(Trap.Jump)) ThrowStartFailure(Trap);
    jpeg_create_decompress(&Info);
  }
  ~State() { jpeg_destroy_decompress(&Info); }

  // False, with Trap.Message set, when libjpeg raised an error.
  bool ReadHeader() {
    // A jump buffer is valid only while the function that set it is running, so each method that
    // calls into libjpeg sets it anew. The abort leaves the decompressor ready for another file.
    if (setjmp(Trap.Jump)) {
      jpeg_abort_decompress(&Info);
      return false;
    }
    // libjpeg keeps a pointer to these bytes and does not copy them: File.Bytes must stay
    // unchanged until the image is decoded or aborted.
    jpeg_mem_src(&Info, File.Bytes.data(), File.Bytes.size());
    jpeg_read_header(&Info, TRUE);
    // Must follow the header, which sets a default of its own. Three bytes per pixel is what the
    // row arithmetic in Decode counts on.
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
    // x is compared first so that the subtraction cannot wrap; y gets the same care below.
    const bool fitsAcross = x <= target.Width && Info.output_width <= target.Width - x;
    JSAMPROW rows[kRowBatch];
    while (Info.output_scanline < Info.output_height) {
      const JDIMENSION first = Info.output_scanline;
      const JDIMENSION count = std::min<JDIMENSION>(kRowBatch, Info.output_height - first);
      // Decided per batch: 20 rows at y = 0 in a target 18 high decode 16 rows in place, then the
      // last 4 through Clipped, of which CopyRect keeps 2.
      const bool inside = fitsAcross && y <= target.Height && first + count <= target.Height - y;
      if (inside) {
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = target.Row(y + first + i) + std::size_t{x} * 3;
        jpeg_read_scanlines(&Info, rows, count);
      } else {
        Clipped.Width = Info.output_width;
        Clipped.Height = count;
        Clipped.Pixels.resize(std::size_t{Clipped.Width} * count * 3);
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = Clipped.Row(i);
        // libjpeg may give fewer rows than asked, so the height becomes what came; the loop asks
        // for the rest from output_scanline.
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

void JpegDecoder::Load(const std::string& path, RgbImage& image) { LoadInto(*this, path, image); }

ImageSize JpegDecoder::Open(const std::string& path) {
  State& state = *state_;
  if (state.HeaderRead) jpeg_abort_decompress(&state.Info);  // the last file was opened and never decoded
  state.HeaderRead = false;
  if (!state.File.Read(path)) return {};
  return OpenHeld();
}

ImageSize JpegDecoder::Open(std::span<const uint8_t> bytes, const std::string& name) {
  State& state = *state_;
  if (state.HeaderRead) jpeg_abort_decompress(&state.Info);
  state.HeaderRead = false;
  state.File.Assign(bytes, name);
  return OpenHeld();
}

ImageSize JpegDecoder::OpenHeld() {
  State& state = *state_;
  // No JPEG start marker is not a failure: Failure stays empty, and DecodeInto then does nothing.
  if (!state.File.StartsWith("\xFF\xD8")) return {};
  if (!state.ReadHeader()) {
    state.File.Failure = state.File.DecodeFailure(state.Trap.Message);
    return {};
  }
  state.HeaderRead = true;
  return {state.Info.image_width, state.Info.image_height};
}

void JpegDecoder::DecodeInto(RgbImage& target, uint32_t x, uint32_t y) {
  State& state = *state_;
  if (!state.File.Failure.empty()) throw ImagingError(state.File.Failure);
  if (!state.HeaderRead) return;
  // Cleared before decoding, so each Open allows one decode and a failed one is not aborted again
  // by the next Open.
  state.HeaderRead = false;
  bool decoded = false;
  try {
    decoded = state.Decode(target, x, y);
  } catch (...) {  // a buffer for clipped rows could not be allocated
    jpeg_abort_decompress(&state.Info);
    throw;
  }
  if (!decoded) throw ImagingError(state.File.DecodeFailure(state.Trap.Message));
}

struct JpegEncoder::State {
  JpegErrorTrap Trap;
  jpeg_compress_struct Info;
  // Must not start empty, since GrowDestination doubles the length.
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
  bool Encode(RgbView image, int quality, Chroma chroma) {
    if (setjmp(Trap.Jump)) {
      jpeg_abort_compress(&Info);
      return false;
    }
    Info.image_width = image.Width;
    Info.image_height = image.Height;
    Info.input_components = 3;
    Info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space and overwrite quality and sampling, so the colour
    // space is set before this call and the other two after it.
    jpeg_set_defaults(&Info);
    jpeg_set_quality(&Info, quality, TRUE);
    // The defaults sample luma 2 x 2 against each chroma sample; 1 x 1 keeps a chroma sample per pixel.
    if (chroma == Chroma::Full444) Info.comp_info[0].h_samp_factor = Info.comp_info[0].v_samp_factor = 1;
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

void JpegEncoder::Encode(RgbView image, const std::string& name, int quality, Chroma chroma) {
  if (!state_->Encode(image, quality, chroma)) {
    throw ImagingError("Cannot encode " + ShownPath(name) + ": " + state_->Trap.Message);
  }
}

void JpegEncoder::Save(RgbView image, const std::string& path, int quality, Chroma chroma) {
  // Returns before Encode, so Saved() still gives the previous image's bytes.
  if (image.Empty()) return;
  Encode(image, path, quality, chroma);
  const std::string_view bytes(reinterpret_cast<const char*>(state_->Bytes.data()), state_->Destination.Used);
  if (const std::error_code error = WriteFileAtomically(path, bytes))
    throw ImagingError("Cannot write " + ShownPath(path) + ": " + error.message());
}

// The span points into the encoder's own buffer and holds until the next Save or Encode, or the
// encoder's end.
std::span<const uint8_t> JpegEncoder::Saved() const { return {state_->Bytes.data(), state_->Destination.Used}; }

RgbImage LoadJpeg(const std::string& path) { return JpegDecoder().Load(path); }

void SaveJpeg(const RgbImage& image, const std::string& path, int quality) { JpegEncoder().Save(image, path, quality); }

}  // namespace pyratile
