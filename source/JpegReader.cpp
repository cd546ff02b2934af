#include "source/JpegReader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "imaging/JpegErrorTrap.h"
#include "source/VelmarUtils.h"

namespace pyratile {

namespace {

constexpr const char* kNotJpeg = "The file cannot be opened as a JPEG image: ";
constexpr std::size_t kFileBufferSize = 1 << 20;
// What libjpeg allocates besides the coefficient buffer, so that its own limit never cuts short a file the
// budget lets through.
constexpr long kLibraryOverhead = 64L << 20;

uint64_t Megabytes(uint64_t bytes) { return (bytes + (1 << 20) - 1) >> 20; }

struct FreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};

}  // namespace

// Every function that calls into libjpeg holds the trap's setjmp and keeps only trivially destructible
// locals (see JpegErrorTrap).
struct JpegRowReader::State {
  BufferedFile Input;
  JpegErrorTrap Trap;
  jpeg_decompress_struct Info{};
  bool Created = false;
  bool Started = false;
  bool Failed = false;  // libjpeg's state is undefined after an error: no further call may reach it
  bool Inverted = false;
  JpegDescription Shape;

  ~State() {
    if (Created) jpeg_destroy_decompress(&Info);
  }

  bool Create() {
    Info.err = InstallJpegErrorTrap(Trap);
    if (setjmp(Trap.Jump)) return false;
    jpeg_create_decompress(&Info);
    Created = true;
    return true;
  }

  bool ReadHeader() {
    if (setjmp(Trap.Jump)) return false;
    jpeg_stdio_src(&Info, Input.File.get());
    jpeg_save_markers(&Info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&Info, TRUE);
    return true;
  }

  // A profile whose markers do not fit together is left out, as if the file had none.
  bool ReadIccProfile(JOCTET** profile, unsigned int* length) {
    if (setjmp(Trap.Jump)) return false;
    return jpeg_read_icc_profile(&Info, profile, length) == TRUE;
  }

  bool Start() {
    if (setjmp(Trap.Jump)) return false;
    jpeg_start_decompress(&Info);
    return true;
  }

  bool ReadScanline(uint8_t* out) {
    if (setjmp(Trap.Jump)) return false;
    JSAMPROW row = out;
    return jpeg_read_scanlines(&Info, &row, 1) == 1;
  }

  // The bytes libjpeg keeps for all coefficients of an image it cannot decode scan by scan.
  uint64_t CoefficientBytes() const {
    uint64_t bytes = 0;
    for (int c = 0; c < Info.num_components; ++c) {
      const jpeg_component_info& component = Info.comp_info[c];
      const auto roundUp = [](uint64_t value, uint64_t step) { return (value + step - 1) / step * step; };
      bytes += roundUp(component.width_in_blocks, component.h_samp_factor) *
               roundUp(component.height_in_blocks, component.v_samp_factor) * DCTSIZE2 * sizeof(JCOEF);
    }
    return bytes;
  }

  // Chooses the colour space of the rows; false for any the reader does not deliver.
  bool ChooseOutput() {
    switch (Info.jpeg_color_space) {
      case JCS_GRAYSCALE:
        Info.out_color_space = JCS_GRAYSCALE;
        Shape.Channels = 1;
        break;
      case JCS_YCbCr:
      case JCS_RGB:
        Info.out_color_space = JCS_RGB;
        Shape.Channels = 3;
        break;
      case JCS_CMYK:
      case JCS_YCCK:
        Info.out_color_space = JCS_CMYK;
        Shape.Channels = 4;
        // Adobe's writers store CMYK inverted and say so with their marker.
        Inverted = Info.saw_Adobe_marker;
        break;
      default:
        return false;
    }
    return true;
  }
};

JpegRowReader::JpegRowReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
JpegRowReader::~JpegRowReader() = default;

std::unique_ptr<JpegRowReader> JpegRowReader::Open(const std::string& path, std::string& problem) {
  auto state = std::make_unique<State>();
  State& s = *state;
  s.Input = OpenForReading(path, kFileBufferSize);
  if (!s.Input.File) {
    problem = std::string(kNotJpeg) + std::strerror(errno);
    return nullptr;
  }
  if (!s.Create() || !s.ReadHeader()) {
    problem = std::string(kNotJpeg) + s.Trap.Message;
    return nullptr;
  }
  s.Shape.Width = s.Info.image_width;
  s.Shape.Height = s.Info.image_height;
  if (!s.ChooseOutput()) {
    problem = "The colour model of this JPEG image is not supported: " + std::to_string(s.Info.num_components) +
              " components";
    return nullptr;
  }
  s.Shape.WholeImage = jpeg_has_multiple_scans(&s.Info);
  if (s.Shape.WholeImage) {
    const uint64_t needed = s.CoefficientBytes();
    if (needed > kWholeImageBudget) {
      problem = std::string("This JPEG image is ") + (s.Info.progressive_mode ? "progressive" : "stored in several scans") +
                ", so it can only be decoded whole, and its " + FormatThousands(static_cast<int64_t>(Megabytes(needed))) +
                " MB exceed the " + FormatThousands(static_cast<int64_t>(Megabytes(kWholeImageBudget))) +
                " MB allowed for that: save it as a baseline JPEG";
      return nullptr;
    }
    s.Info.mem->max_memory_to_use = static_cast<long>(kWholeImageBudget) + kLibraryOverhead;
  }
  JOCTET* profile = nullptr;
  unsigned int length = 0;
  if (s.ReadIccProfile(&profile, &length)) {
    const std::unique_ptr<JOCTET, FreeDeleter> owned(profile);
    s.Shape.IccProfile.assign(profile, profile + length);
  }
  return std::make_unique<JpegRowReader>(std::move(state));
}

const JpegDescription& JpegRowReader::Description() const { return state_->Shape; }

bool JpegRowReader::ReadRow(uint8_t* out) {
  State& s = *state_;
  if (s.Failed) return false;
  if (!s.Started) {
    s.Started = true;
    // Nothing asks libjpeg to scale, so anything but the header's width and the chosen components is a fault.
    s.Failed = !s.Start() || s.Info.output_width != s.Shape.Width ||
               s.Info.output_components != s.Shape.Channels;
  }
  s.Failed = s.Failed || s.Info.output_scanline >= s.Info.output_height || !s.ReadScanline(out);
  if (s.Failed) return false;
  if (s.Inverted) {
    const std::size_t bytes = std::size_t{s.Shape.Width} * 4;
    for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(255 - out[i]);
  }
  return true;
}

}  // namespace pyratile
