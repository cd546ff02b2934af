#include "source/JpegReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "imaging/JpegErrorTrap.h"
#include "source/Orientation.h"
#include "source/ProbedRows.h"
#include "source/VelmarUtils.h"

namespace pyratile {

namespace {

constexpr const char* kNotJpeg = "The file cannot be opened as a JPEG image: ";
constexpr std::size_t kFileBufferSize = 1 << 20;
// What libjpeg allocates besides the coefficient buffer, so that its own limit never stops a file the
// budget lets through.
constexpr long kLibraryOverhead = 64L << 20;

uint64_t Megabytes(uint64_t bytes) { return (bytes + (1 << 20) - 1) >> 20; }

struct FreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};

// Every function that calls into libjpeg holds the trap's setjmp and keeps only trivially destructible
// locals (see JpegErrorTrap).
class JpegRows final : public RowReader {
 public:
  ~JpegRows() override {
    if (created_) jpeg_destroy_decompress(&info_);
  }

  // Reads the markers before the image data; the problem for the user when the file cannot be read.
  std::optional<std::string> Open(const std::string& path) {
    input_ = OpenForReading(path, kFileBufferSize);
    if (!input_.File) return kNotJpeg + std::string(std::strerror(errno));
    if (!Create() || !ReadHeader()) return kNotJpeg + std::string(trap_.Message);
    layout_.Width = info_.image_width;
    layout_.Height = info_.image_height;
    if (!ChooseOutput()) {
      return FileNameOf(path) + " holds " + std::to_string(info_.num_components) +
             " colour components of an unknown kind; Pyratile reads JPEG images in grey, RGB and CMYK";
    }
    if (jpeg_has_multiple_scans(&info_)) {
      const uint64_t needed = CoefficientBytes();
      if (needed > kWholeImageBudget) {
        return std::string("This JPEG image is ") +
               (info_.progressive_mode ? "progressive" : "stored in several scans") +
               ", so it can only be decoded whole, and its " +
               FormatThousands(static_cast<int64_t>(Megabytes(needed))) + " MB exceed the " +
               FormatThousands(static_cast<int64_t>(Megabytes(kWholeImageBudget))) +
               " MB allowed for that: save it as a baseline JPEG";
      }
      if (!CodedBlocksFit(path)) {
        return "The JPEG file " + ShownPath(path) + " is damaged or cut short: its header describes " +
               FormatThousands(layout_.Width) + " x " + FormatThousands(layout_.Height) + " pixels, which its " +
               FormatThousands(GetFileSize64(path)) + " bytes cannot hold";
      }
      info_.mem->max_memory_to_use = static_cast<long>(kWholeImageBudget) + kLibraryOverhead;
    }
    JOCTET* profile = nullptr;
    unsigned int length = 0;
    if (ReadIccProfile(&profile, &length)) {
      const std::unique_ptr<JOCTET, FreeDeleter> owned(profile);
      layout_.IccProfile.assign(profile, profile + length);
    }
    for (jpeg_saved_marker_ptr marker = info_.marker_list; marker != nullptr; marker = marker->next) {
      if (marker->marker != JPEG_APP0 + 1) continue;
      layout_.Orientation = ExifOrientation(marker->data, marker->data_length);
      if (layout_.Orientation != kUpright) break;
    }
    return std::nullopt;
  }

  const RowLayout& Layout() const override { return layout_; }

  std::size_t ReadRow(uint32_t, uint8_t* out) override {
    if (failed_) return 0;
    if (!started_) {
      started_ = true;
      // Nothing asks libjpeg to scale, so another width or number of components would be a fault.
      failed_ = !Start() || info_.output_width != layout_.Width ||
                info_.output_components != static_cast<int>(layout_.SamplesPerPixel);
    }
    failed_ = failed_ || info_.output_scanline >= info_.output_height || !ReadScanline(out);
    // Damage libjpeg finds only on its way to the end marker ("extraneous bytes before marker 0xd9")
    // fails the last row: the rows before it may already be wrong.
    if (!failed_ && info_.output_scanline == info_.output_height) failed_ = !Finish();
    return failed_ ? 0 : layout_.RowBytes();
  }

 private:
  bool Create() {
    info_.err = InstallJpegErrorTrap(trap_);
    if (setjmp(trap_.Jump)) return false;
    jpeg_create_decompress(&info_);
    created_ = true;
    return true;
  }

  bool ReadHeader() {
    if (setjmp(trap_.Jump)) return false;
    jpeg_stdio_src(&info_, input_.File.get());
    jpeg_save_markers(&info_, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&info_, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info_, TRUE);
    return true;
  }

  // A profile whose markers do not fit together is left out, as if the file had none.
  bool ReadIccProfile(JOCTET** profile, unsigned int* length) {
    if (setjmp(trap_.Jump)) return false;
    return jpeg_read_icc_profile(&info_, profile, length) == TRUE;
  }

  bool Start() {
    if (setjmp(trap_.Jump)) return false;
    jpeg_start_decompress(&info_);
    return true;
  }

  bool Finish() {
    if (setjmp(trap_.Jump)) return false;
    jpeg_finish_decompress(&info_);
    return true;
  }

  bool ReadScanline(uint8_t* out) {
    if (setjmp(trap_.Jump)) return false;
    JSAMPROW row = out;
    return jpeg_read_scanlines(&info_, &row, 1) == 1;
  }

  // The bytes libjpeg keeps for all coefficients of an image it cannot decode scan by scan.
  uint64_t CoefficientBytes() const {
    const auto roundUp = [](uint64_t value, uint64_t step) { return (value + step - 1) / step * step; };
    uint64_t bytes = 0;
    for (int c = 0; c < info_.num_components; ++c) {
      const jpeg_component_info& component = info_.comp_info[c];
      bytes += roundUp(component.width_in_blocks, component.h_samp_factor) *
               roundUp(component.height_in_blocks, component.v_samp_factor) * DCTSIZE2 * sizeof(JCOEF);
    }
    return bytes;
  }

  // Whether the file is large enough for the blocks its header declares, before libjpeg allocates the
  // coefficients of all of them. Huffman coding spends at least one bit on every block of a component it
  // codes, so a component whose blocks are more than eight times the file's bytes cannot all be there.
  // Arithmetic coding can spend far less than a bit on a block: it has no such bound.
  bool CodedBlocksFit(const std::string& path) const {
    if (info_.arith_code) return true;
    uint64_t largest = 0;
    for (int c = 0; c < info_.num_components; ++c)
      largest = std::max<uint64_t>(largest,
                                   uint64_t{info_.comp_info[c].width_in_blocks} * info_.comp_info[c].height_in_blocks);
    return largest <= uint64_t(std::max<int64_t>(GetFileSize64(path), 0)) * 8;
  }

  // Chooses the colour space libjpeg delivers; false for any other than grey, RGB and CMYK.
  bool ChooseOutput() {
    switch (info_.jpeg_color_space) {
      case JCS_GRAYSCALE:
        info_.out_color_space = JCS_GRAYSCALE;
        layout_.Model = ColourModel::Grey;
        break;
      case JCS_YCbCr:
      case JCS_RGB:
        info_.out_color_space = JCS_RGB;
        layout_.Model = ColourModel::RGB;
        break;
      case JCS_CMYK:
      case JCS_YCCK:
        info_.out_color_space = JCS_CMYK;
        layout_.Model = ColourModel::CMYK;
        // Adobe's writers store CMYK inverted and say so with their marker.
        layout_.Inverted = info_.saw_Adobe_marker;
        break;
      default:
        return false;
    }
    layout_.SamplesPerPixel = static_cast<uint8_t>(ColourSamples(layout_.Model));
    return true;
  }

  BufferedFile input_;
  JpegErrorTrap trap_;
  jpeg_decompress_struct info_{};
  RowLayout layout_;
  bool created_ = false;
  bool started_ = false;
  bool failed_ = false;  // libjpeg's state is undefined after an error: no further call may reach it
};

}  // namespace

void ProbeJpegFile(TFileInfo& info, MessageSink& messages) {
  ProbeByOpening(info, skJpeg, OpenRows<JpegRows>, messages);
}

std::unique_ptr<RowReader> OpenJpegReader(const TFileInfo& info, const std::string& path, MessageSink& messages) {
  return OpenAsProbed(info, path, OpenRows<JpegRows>, messages);
}

}  // namespace pyratile
