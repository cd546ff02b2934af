#include "imaging/ColourStage.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace pyratile {

namespace {

// Pixels converted at a time through the stack buffer of 16-bit colour samples.
constexpr std::size_t kPiece = 1024;
constexpr int kMaxColourSamples = 4;

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using TransformHandle = std::unique_ptr<void, TransformDeleter>;

// The model of the colour samples after widening: a palette becomes its RGB colours.
ColourModel WidenedModel(ColourModel model) { return model == ColourModel::Palette ? ColourModel::RGB : model; }

cmsColorSpaceSignature SpaceOf(ColourModel model) {
  switch (WidenedModel(model)) {
    case ColourModel::Grey:
      return cmsSigGrayData;
    case ColourModel::CMYK:
      return cmsSigCmykData;
    default:
      return cmsSigRgbData;
  }
}

const char* NameOf(cmsColorSpaceSignature space) {
  switch (space) {
    case cmsSigGrayData:
      return "grey";
    case cmsSigRgbData:
      return "RGB";
    case cmsSigCmykData:
      return "CMYK";
    default:
      return "another colour space";
  }
}

cmsUInt32Number PixelTypeOf(ColourModel model) {
  switch (WidenedModel(model)) {
    case ColourModel::Grey:
      return PT_GRAY;
    case ColourModel::CMYK:
      return PT_CMYK;
    default:
      return PT_RGB;
  }
}

constexpr cmsUInt32Number kIntentFlags = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE;

TransformHandle MakeTransform(cmsHPROFILE from, cmsUInt32Number inputFormat, cmsUInt32Number outputFormat) {
  const Profile srgb(cmsCreate_sRGBProfile());
  return TransformHandle(
      cmsCreateTransform(from, inputFormat, srgb.get(), outputFormat, INTENT_RELATIVE_COLORIMETRIC, kIntentFlags));
}

// A profile whose conversion to sRGB moves no colour of a lattice through the RGB cube by more than one
// step is sRGB under another name: its samples are left as they are, bit for bit.
bool IsSrgbAlready(cmsHPROFILE profile) {
  const TransformHandle probe = MakeTransform(profile, TYPE_RGB_8, TYPE_RGB_8);
  if (!probe) return false;
  std::vector<uint8_t> lattice;
  for (int r = 0; r <= 255; r += 17)
    for (int g = 0; g <= 255; g += 17)
      for (int b = 0; b <= 255; b += 17) lattice.insert(lattice.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
  for (int v = 0; v <= 255; ++v) lattice.insert(lattice.end(), {uint8_t(v), uint8_t(v), uint8_t(v)});
  std::vector<uint8_t> converted(lattice.size());
  cmsDoTransform(probe.get(), lattice.data(), converted.data(), static_cast<cmsUInt32Number>(lattice.size() / 3));
  for (std::size_t i = 0; i < lattice.size(); ++i)
    if (std::abs(int{lattice[i]} - int{converted[i]}) > 1) return false;
  return true;
}

uint16_t Clamp16(float value) {
  // NaN fails both comparisons and ends up black.
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return 65535;
  return static_cast<uint16_t>(std::lrint(value * 65535.0f));
}

// The colour samples of each pixel as 16-bit values, inversion and palette applied; extra samples dropped.
template <typename Sample>
void WidenSamples(const RowLayout& layout, const uint8_t* in, uint16_t* out, std::size_t pixels) {
  const int colours = ColourSamples(layout.Model);
  const std::size_t stride = layout.SamplesPerPixel;
  const auto* samples = reinterpret_cast<const Sample*>(in);
  for (std::size_t p = 0; p < pixels; ++p, samples += stride) {
    for (int s = 0; s < colours; ++s) {
      Sample value;
      std::memcpy(&value, samples + s, sizeof value);  // rows need not be aligned for the type
      uint16_t wide;
      if constexpr (std::is_same_v<Sample, float>) {
        wide = Clamp16(value);
      } else if constexpr (sizeof(Sample) == 1) {
        wide = static_cast<uint16_t>(value * 257u);
      } else {
        wide = value;
      }
      if (layout.Inverted) wide = static_cast<uint16_t>(65535u - wide);
      if (layout.Model == ColourModel::Palette) {
        // The index is the stored value, not its widened form.
        std::size_t index = value;
        if constexpr (std::is_same_v<Sample, float>) index = 0;
        const PaletteEntry entry = index < layout.Palette.size() ? layout.Palette[index] : PaletteEntry{};
        *out++ = entry.Red;
        *out++ = entry.Green;
        *out++ = entry.Blue;
      } else {
        *out++ = wide;
      }
    }
  }
}

void Widen(const RowLayout& layout, const uint8_t* in, uint16_t* out, std::size_t pixels) {
  switch (layout.Sample) {
    case SampleType::U8:
      return WidenSamples<uint8_t>(layout, in, out, pixels);
    case SampleType::U16:
      return WidenSamples<uint16_t>(layout, in, out, pixels);
    case SampleType::F32:
      return WidenSamples<float>(layout, in, out, pixels);
  }
}

// 16-bit colour samples of the widened model to 8-bit RGB, without a profile. CMYK is taken as plain inks
// on white paper.
void ToRgb8(ColourModel model, const uint16_t* in, uint8_t* out, std::size_t pixels) {
  switch (WidenedModel(model)) {
    case ColourModel::Grey:
      for (std::size_t p = 0; p < pixels; ++p, out += 3) out[0] = out[1] = out[2] = To8Bits(*in++);
      break;
    case ColourModel::CMYK:
      for (std::size_t p = 0; p < pixels; ++p, in += 4) {
        const uint32_t paper = 65535u - in[3];
        for (int s = 0; s < 3; ++s) *out++ = To8Bits(((65535u - in[s]) * paper + 32767u) / 65535u);
      }
      break;
    default:
      for (std::size_t s = 0; s < pixels * 3; ++s) out[s] = To8Bits(in[s]);
      break;
  }
}

}  // namespace

struct ColourStage::Transform {
  TransformHandle Handle;
};

// 16-bit RGB through a matrix-shaper profile (Adobe RGB, ProPhoto RGB and their like): the profile's tone
// curves and colorants as LittleCMS reads them, and sRGB's, tabulated once, so that the samples are
// converted from their full 16 bits several times faster than LittleCMS interpolates 16-bit input. The
// result is LittleCMS's to within one step; profiles whose black is not zero are left to LittleCMS.
class ColourStage::MatrixShaper {
 public:
  static std::unique_ptr<MatrixShaper> Make(cmsHPROFILE profile) {
    if (!cmsIsMatrixShaper(profile) || cmsGetColorSpace(profile) != cmsSigRgbData) return nullptr;
    const Profile srgb(cmsCreate_sRGBProfile());
    double from[3][3];
    double to[3][3];
    if (!Colorants(profile, from) || !Colorants(srgb.get(), to)) return nullptr;
    const auto* srgbCurve = static_cast<const cmsToneCurve*>(cmsReadTag(srgb.get(), cmsSigRedTRCTag));
    const std::unique_ptr<cmsToneCurve, void (*)(cmsToneCurve*)> encode(
        srgbCurve ? cmsReverseToneCurve(srgbCurve) : nullptr, cmsFreeToneCurve);
    if (!encode) return nullptr;

    auto shaper = std::make_unique<MatrixShaper>();
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int c = 0; c < 3; ++c) {
      const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, curves[c]));
      if (curve == nullptr || cmsEvalToneCurveFloat(curve, 0.0f) > 1e-6f) return nullptr;
      shaper->linear_[c].resize(65536);
      for (uint32_t v = 0; v < 65536; ++v) shaper->linear_[c][v] = cmsEvalToneCurveFloat(curve, v / 65535.0f);
    }
    // sRGB's linear values from the profile's: the inverse of sRGB's colorant matrix after the profile's.
    double inverse[3][3];
    if (!Invert(to, inverse)) return nullptr;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        shaper->matrix_[r][c] =
            static_cast<float>(inverse[r][0] * from[0][c] + inverse[r][1] * from[1][c] + inverse[r][2] * from[2][c]);
    shaper->encode_.resize(kEncodeSteps + 1);
    for (uint32_t i = 0; i <= kEncodeSteps; ++i) {
      const float encoded = cmsEvalToneCurveFloat(encode.get(), float(i) / kEncodeSteps);
      shaper->encode_[i] = static_cast<uint8_t>(std::lrint(std::clamp(encoded, 0.0f, 1.0f) * 255.0f));
    }
    return shaper;
  }

  // Pixels of 16-bit red, green, blue, `stride` samples apart.
  void Apply(const uint16_t* in, std::size_t stride, uint8_t* out, std::size_t pixels) const {
    // Tables and matrix in locals: the byte stores below may alias anything, so members would be
    // loaded again for every pixel.
    const float* const red = linear_[0].data();
    const float* const green = linear_[1].data();
    const float* const blue = linear_[2].data();
    const uint8_t* const encode = encode_.data();
    float m[3][3];
    std::memcpy(m, matrix_, sizeof m);
    for (std::size_t p = 0; p < pixels; ++p, in += stride, out += 3) {
      const float r = red[in[0]];
      const float g = green[in[1]];
      const float b = blue[in[2]];
      uint8_t rgb[3];
      for (int c = 0; c < 3; ++c) {
        const float v = m[c][0] * r + m[c][1] * g + m[c][2] * b;
        rgb[c] = encode[static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * kEncodeSteps + 0.5f)];
      }
      out[0] = rgb[0];
      out[1] = rgb[1];
      out[2] = rgb[2];
    }
  }

 private:
  static constexpr uint32_t kEncodeSteps = 65535;

  // Columns: the XYZ of full red, green and blue.
  static bool Colorants(cmsHPROFILE profile, double (&matrix)[3][3]) {
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (int c = 0; c < 3; ++c) {
      const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[c]));
      if (xyz == nullptr) return false;
      matrix[0][c] = xyz->X;
      matrix[1][c] = xyz->Y;
      matrix[2][c] = xyz->Z;
    }
    return true;
  }

  static bool Invert(const double (&m)[3][3], double (&inverse)[3][3]) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (std::abs(det) < 1e-12) return false;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        // The cofactor of (c, r), transposed.
        const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
        inverse[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
      }
    return true;
  }

  std::vector<float> linear_[3];  // of every 16-bit sample
  float matrix_[3][3] = {};
  std::vector<uint8_t> encode_;   // 8-bit sRGB of linear values 0 .. 1 in kEncodeSteps steps
};

ColourStage::ColourStage(const RowLayout& layout, bool keepColours) : layout_(layout) {
  const bool nativeForLcms = layout.Sample != SampleType::F32 && layout.Model != ColourModel::Palette;
  if (!keepColours && !layout.IccProfile.empty()) {
    const Profile profile(cmsOpenProfileFromMem(layout.IccProfile.data(),
                                                static_cast<cmsUInt32Number>(layout.IccProfile.size())));
    if (!profile) throw ColourProfileError("The colour profile embedded in the image cannot be read");
    const cmsColorSpaceSignature space = cmsGetColorSpace(profile.get());
    if (space != SpaceOf(layout.Model))
      throw ColourProfileError(std::string("The colour profile embedded in the image is for ") + NameOf(space) +
                               " colours, but the image holds " + NameOf(SpaceOf(layout.Model)) + " colours");
    const bool deep = layout.Sample != SampleType::U8 || layout.Model == ColourModel::Palette;
    if (space == cmsSigRgbData && deep && !IsSrgbAlready(profile.get())) shaper_ = MatrixShaper::Make(profile.get());
    if (shaper_) {
      widenFirst_ = !(layout.Sample == SampleType::U16 && layout.Model == ColourModel::RGB && !layout.Inverted);
    } else if (space != cmsSigRgbData || !IsSrgbAlready(profile.get())) {
      const cmsUInt32Number colours = static_cast<cmsUInt32Number>(ColourSamples(WidenedModel(layout.Model)));
      cmsUInt32Number input = COLORSPACE_SH(PixelTypeOf(layout.Model)) | CHANNELS_SH(colours);
      if (nativeForLcms) {
        input |= BYTES_SH(SampleBytes(layout.Sample)) | EXTRA_SH(layout.SamplesPerPixel - colours) |
                 FLAVOR_SH(layout.Inverted ? 1 : 0);
      } else {
        input |= BYTES_SH(2);
        widenFirst_ = true;
      }
      transform_ = std::make_unique<Transform>(Transform{MakeTransform(profile.get(), input, TYPE_RGB_8)});
      if (!transform_->Handle)
        throw ColourProfileError("The colour profile embedded in the image cannot be converted to sRGB");
    }
  }
  passThrough_ = !transform_ && !shaper_ && layout.Sample == SampleType::U8 && layout.Model == ColourModel::RGB && !layout.Inverted;
  if (!transform_ && !shaper_) widenFirst_ = true;
}

ColourStage::~ColourStage() = default;

void ColourStage::Convert(const uint8_t* in, uint8_t* out, std::size_t pixels) const {
  const std::size_t inBytes = layout_.PixelBytes();
  for (std::size_t done = 0; done < pixels; done += kPiece) {
    const std::size_t count = std::min(kPiece, pixels - done);
    ConvertPiece(in + done * inBytes, out + done * 3, count);
  }
}

void ColourStage::ConvertPiece(const uint8_t* in, uint8_t* out, std::size_t pixels) const {
  if (!widenFirst_ && shaper_) {
    shaper_->Apply(reinterpret_cast<const uint16_t*>(in), layout_.SamplesPerPixel, out, pixels);
    return;
  }
  if (!widenFirst_) {
    cmsDoTransform(transform_->Handle.get(), in, out, static_cast<cmsUInt32Number>(pixels));
    return;
  }
  uint16_t wide[kPiece * kMaxColourSamples];
  Widen(layout_, in, wide, pixels);
  if (shaper_) {
    shaper_->Apply(wide, 3, out, pixels);
  } else if (transform_) {
    cmsDoTransform(transform_->Handle.get(), wide, out, static_cast<cmsUInt32Number>(pixels));
  } else {
    ToRgb8(layout_.Model, wide, out, pixels);
  }
}

}  // namespace pyratile
