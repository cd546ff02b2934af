#include "imaging/ColourStage.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "imaging/PressProfile.h"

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
    case ColourModel::Lab:
      return cmsSigLabData;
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
    case cmsSigLabData:
      return "L*a*b*";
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
    case ColourModel::Lab:
      return PT_Lab;
    default:
      return PT_RGB;
  }
}

constexpr cmsUInt32Number kIntentFlags = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE;

TransformHandle MakeTransform(cmsHPROFILE from, cmsUInt32Number inputFormat, cmsUInt32Number outputFormat) {
  const Profile srgb(cmsCreate_sRGBProfile());
  // LittleCMS's precalculated tables stray far from the profile's own pipeline wherever the sRGB curve is
  // steep or the profile is a table itself: up to 10 steps in the shadows of linear grey, 20 for a lut16
  // RGB profile or 16-bit samples, 30 for CMYK, whatever the grid. Only its 8-bit matrix-shaper path stays
  // within one step; everything else evaluates the pipeline itself, about a tenth of the speed.
  const bool exactAlready = cmsIsMatrixShaper(from) && cmsGetColorSpace(from) == cmsSigRgbData &&
                            T_BYTES(inputFormat) == 1 && T_COLORSPACE(inputFormat) == PT_RGB;
  return TransformHandle(cmsCreateTransform(from, inputFormat, srgb.get(), outputFormat, INTENT_RELATIVE_COLORIMETRIC,
                                            kIntentFlags | (exactAlready ? 0 : cmsFLAGS_NOOPTIMIZE)));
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

template <typename Sample>
uint16_t WidenSample(Sample value) {
  if constexpr (std::is_same_v<Sample, float>) {
    return Clamp16(value);
  } else if constexpr (sizeof(Sample) == 1) {
    return static_cast<uint16_t>(value * 257u);
  } else {
    return value;
  }
}

template <typename Sample>
Sample LoadSample(const Sample* sample) {
  Sample value;
  std::memcpy(&value, sample, sizeof value);  // rows need not be aligned for the type
  return value;
}

// L*a*b* samples in the 16-bit encoding of LittleCMS's Lab profile (ICC v4: L* 0 .. 100 and a*, b* -128 ..
// 127 over 0 .. 65535).
template <typename Sample>
void WidenLab(LabCoding coding, const Sample* samples, uint16_t* out) {
  if constexpr (std::is_same_v<Sample, float>) {
    out[0] = out[1] = out[2] = 0;  // never delivered
  } else {
    constexpr bool eightBit = sizeof(Sample) == 1;
    constexpr uint32_t signBit = eightBit ? 0x80u : 0x8000u;
    const uint32_t lightness = LoadSample(samples);
    // ICC's 16-bit encoding of TIFF's ICCLab is version 2's, where L* 100 is 0xFF00.
    out[0] = eightBit ? static_cast<uint16_t>(lightness * 257u)
             : coding == LabCoding::OffsetAB
                 ? static_cast<uint16_t>(std::min<uint32_t>(65535, (lightness * 65535u + 32640u) / 65280u))
                 : static_cast<uint16_t>(lightness);
    for (int s = 1; s < 3; ++s) {
      uint32_t value = LoadSample(samples + s);
      if (coding == LabCoding::SignedAB) value ^= signBit;  // two's complement to an offset of half the range
      out[s] = eightBit ? static_cast<uint16_t>(value * 257u)
                        : static_cast<uint16_t>(std::min<uint32_t>(65535, (value * 257u + 128u) / 256u));
    }
  }
}

// The colour samples of each pixel as 16-bit values, inversion, palette and premultiplied alpha undone;
// extra samples dropped.
template <typename Sample>
void WidenSamples(const RowLayout& layout, const uint8_t* in, uint16_t* out, std::size_t pixels) {
  const int colours = ColourSamples(layout.Model);
  const std::size_t stride = layout.SamplesPerPixel;
  const bool associated = layout.Alpha == AlphaKind::Associated && layout.Model != ColourModel::Palette;
  const auto* samples = reinterpret_cast<const Sample*>(in);
  for (std::size_t p = 0; p < pixels; ++p, samples += stride) {
    if (layout.Model == ColourModel::Lab) {
      WidenLab(layout.Lab, samples, out);
      out += 3;
      continue;
    }
    uint16_t* const pixel = out;
    for (int s = 0; s < colours; ++s) {
      const Sample value = LoadSample(samples + s);
      uint16_t wide = WidenSample(value);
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
    if (associated) {
      const uint32_t alpha = WidenSample(LoadSample(samples + layout.AlphaSample));
      if (alpha < 65535)
        for (uint16_t* c = pixel; c < out; ++c)
          *c = alpha == 0 ? 0 : static_cast<uint16_t>(std::min<uint32_t>(65535, (*c * 65535u + alpha / 2) / alpha));
    }
  }
}

// The alpha of each pixel as a 16-bit value.
template <typename Sample>
void AlphaOf(const RowLayout& layout, const uint8_t* in, uint16_t* out, std::size_t pixels) {
  const auto* samples = reinterpret_cast<const Sample*>(in) + layout.AlphaSample;
  for (std::size_t p = 0; p < pixels; ++p, samples += layout.SamplesPerPixel) out[p] = WidenSample(LoadSample(samples));
}

// Calls visit with a value of the sample type, for the template instance of that type.
template <typename Visit>
void ForSampleType(SampleType type, Visit&& visit) {
  switch (type) {
    case SampleType::U8:
      return visit(uint8_t{});
    case SampleType::U16:
      return visit(uint16_t{});
    case SampleType::F32:
      return visit(float{});
  }
}

void Widen(const RowLayout& layout, const uint8_t* in, uint16_t* out, std::size_t pixels) {
  ForSampleType(layout.Sample, [&](auto sample) { WidenSamples<decltype(sample)>(layout, in, out, pixels); });
}

void Alphas(const RowLayout& layout, const uint8_t* in, uint16_t* out, std::size_t pixels) {
  ForSampleType(layout.Sample, [&](auto sample) { AlphaOf<decltype(sample)>(layout, in, out, pixels); });
}

// The profile the colour model implies where the image has none of its own (L*a*b*; CMYK printed on a
// standard press); none for samples taken as sRGB or as plain device values.
Profile ImpliedProfile(const RowLayout& layout, bool keepColours) {
  if (layout.Model == ColourModel::Lab) return Profile(cmsCreateLab4Profile(nullptr));
  if (layout.Model == ColourModel::CMYK && !keepColours) {
    const std::span<const uint8_t> press = PressProfile();
    return Profile(cmsOpenProfileFromMem(press.data(), static_cast<cmsUInt32Number>(press.size())));
  }
  return nullptr;
}

// What becomes of the colours of an image whose embedded profile is left out: what becomes of an
// image without one.
std::string WithoutTheProfile(ColourModel model) {
  std::string words = "the profile is left out and the colours are ";
  if (model == ColourModel::CMYK)
    return words + "converted as CMYK printed on a standard press, as for a CMYK image without a profile";
  if (model == ColourModel::Lab) return words + "converted from CIE L*a*b*, as for an L*a*b* image without a profile";
  return words + "published as stored";
}

std::string DamagedProfileNotice(ColourModel model) {
  return "The colour profile embedded in the image is damaged and cannot be used: " + WithoutTheProfile(model);
}

// The profile the samples are converted from: the embedded one where it is for the image's colours and
// can be read, otherwise the implied one, with a notice that says so.
// implied: the profile is not the embedded one.
Profile SourceProfile(const RowLayout& layout, bool keepColours, std::string& notice, bool& implied) {
  if (!keepColours && !layout.IccProfile.empty()) {
    Profile embedded(
        cmsOpenProfileFromMem(layout.IccProfile.data(), static_cast<cmsUInt32Number>(layout.IccProfile.size())));
    // Damaged, as other image tools take it: warned of and left out, not the end of the run.
    const cmsColorSpaceSignature space = embedded ? cmsGetColorSpace(embedded.get()) : cmsColorSpaceSignature{};
    if (!embedded)
      notice = DamagedProfileNotice(layout.Model);
    else if (space == SpaceOf(layout.Model))
      return embedded;
    else
      notice = std::string("The colour profile embedded in the image is for ") + NameOf(space) +
               " colours, but the image holds " + NameOf(SpaceOf(layout.Model)) +
               " colours: " + WithoutTheProfile(layout.Model);
  }
  implied = true;
  return ImpliedProfile(layout, keepColours);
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
// L*a*b* goes the same way from the XYZ it stands for: LittleCMS's own table of L*a*b* strays by up to ten
// steps near black and the gamut's edges, and its exact pipeline is ten times slower.
class ColourStage::MatrixShaper {
 public:
  // For 16-bit L*a*b* in the encoding of LittleCMS's Lab profile, relative to the given white: the XYZ
  // they stand for is adapted to D50 (Bradford, as ICC does), where LittleCMS's sRGB profile takes it.
  static std::unique_ptr<MatrixShaper> MakeForLab(WhiteXy white) {
    const Profile srgb(cmsCreate_sRGBProfile());
    double to[3][3];
    double inverse[3][3];
    if (!Colorants(srgb.get(), to) || !Invert(to, inverse)) return nullptr;
    const cmsCIExyY whiteXyY{white.X, white.Y, 1.0};
    cmsCIEXYZ whiteXyz;
    cmsxyY2XYZ(&whiteXyz, &whiteXyY);
    double adapt[3][3];
    for (int c = 0; c < 3; ++c) {
      const cmsCIEXYZ unit{c == 0 ? 1.0 : 0.0, c == 1 ? 1.0 : 0.0, c == 2 ? 1.0 : 0.0};
      cmsCIEXYZ adapted;
      if (!cmsAdaptToIlluminant(&adapted, &whiteXyz, cmsD50_XYZ(), &unit)) return nullptr;
      adapt[0][c] = adapted.X;
      adapt[1][c] = adapted.Y;
      adapt[2][c] = adapted.Z;
    }
    auto shaper = std::make_unique<MatrixShaper>();
    shaper->lab_ = true;
    shaper->white_[0] = static_cast<float>(whiteXyz.X);
    shaper->white_[1] = static_cast<float>(whiteXyz.Y);
    shaper->white_[2] = static_cast<float>(whiteXyz.Z);
    if (!shaper->Finish(inverse, adapt, srgb.get())) return nullptr;
    return shaper;
  }

  static std::unique_ptr<MatrixShaper> Make(cmsHPROFILE profile) {
    if (!cmsIsMatrixShaper(profile) || cmsGetColorSpace(profile) != cmsSigRgbData) return nullptr;
    const Profile srgb(cmsCreate_sRGBProfile());
    double from[3][3];
    double to[3][3];
    if (!Colorants(profile, from) || !Colorants(srgb.get(), to)) return nullptr;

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
    if (!shaper->Finish(inverse, from, srgb.get())) return nullptr;
    return shaper;
  }

  // Pixels of 16-bit red, green, blue (or L*, a*, b*), `stride` samples apart.
  void Apply(const uint16_t* in, std::size_t stride, uint8_t* out, std::size_t pixels) const {
    if (lab_) return ApplyToLab(in, stride, out, pixels);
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

  // The matrix: sRGB's linear values from XYZ (inverse), after `before`; then sRGB's encoding.
  bool Finish(const double (&inverse)[3][3], const double (&before)[3][3], cmsHPROFILE srgb) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        matrix_[r][c] = static_cast<float>(inverse[r][0] * before[0][c] + inverse[r][1] * before[1][c] +
                                           inverse[r][2] * before[2][c]);
    return TabulateEncoding(srgb);
  }

  bool TabulateEncoding(cmsHPROFILE srgb) {
    const auto* srgbCurve = static_cast<const cmsToneCurve*>(cmsReadTag(srgb, cmsSigRedTRCTag));
    const std::unique_ptr<cmsToneCurve, void (*)(cmsToneCurve*)> encode(
        srgbCurve ? cmsReverseToneCurve(srgbCurve) : nullptr, cmsFreeToneCurve);
    if (!encode) return false;
    encode_.resize(kEncodeSteps + 1);
    for (uint32_t i = 0; i <= kEncodeSteps; ++i) {
      const float encoded = cmsEvalToneCurveFloat(encode.get(), float(i) / kEncodeSteps);
      encode_[i] = static_cast<uint8_t>(std::lrint(std::clamp(encoded, 0.0f, 1.0f) * 255.0f));
    }
    return true;
  }

  void ApplyToLab(const uint16_t* in, std::size_t stride, uint8_t* out, std::size_t pixels) const {
    // CIE's inverse of f(t) = t^(1/3), with its straight foot below (6/29)^3.
    const auto inverse = [](float t) {
      return t > 6.0f / 29 ? t * t * t : 3 * (6.0f / 29) * (6.0f / 29) * (t - 4.0f / 29);
    };
    const float* const white = white_;
    for (std::size_t p = 0; p < pixels; ++p, in += stride, out += 3) {
      const float lightness = in[0] * (100.0f / 65535);
      const float a = in[1] * (255.0f / 65535) - 128;
      const float b = in[2] * (255.0f / 65535) - 128;
      const float fy = (lightness + 16) / 116;
      const float xyz[3] = {white[0] * inverse(fy + a / 500), white[1] * inverse(fy), white[2] * inverse(fy - b / 200)};
      for (int c = 0; c < 3; ++c) {
        const float v = matrix_[c][0] * xyz[0] + matrix_[c][1] * xyz[1] + matrix_[c][2] * xyz[2];
        out[c] = encode_[static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * kEncodeSteps + 0.5f)];
      }
    }
  }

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
  std::vector<uint8_t> encode_;  // 8-bit sRGB of linear values 0 .. 1 in kEncodeSteps steps
  bool lab_ = false;             // the samples are L*a*b*, the matrix takes XYZ
  float white_[3] = {};          // with lab_: the XYZ of the white the samples are relative to
};

ColourStage::ColourStage(const RowLayout& layout, bool keepColours, Background background)
    : layout_(layout), background_(background) {
  bool implied = false;
  Profile profile = SourceProfile(layout, keepColours, notice_, implied);
  bool prepared = Prepare(profile.get(), implied);
  if (!prepared && !implied) {
    // An embedded profile that LittleCMS reads but cannot convert from is damaged all the same.
    notice_ = DamagedProfileNotice(layout.Model);
    profile = ImpliedProfile(layout, keepColours);
    prepared = Prepare(profile.get(), true);
  }
  if (!prepared) throw ColourProfileError("The colours of the image cannot be converted to sRGB");
  passThrough_ = !transform_ && !shaper_ && layout.Sample == SampleType::U8 && layout.Model == ColourModel::RGB &&
                 !layout.Inverted && layout.Alpha == AlphaKind::None;
  if (!transform_ && !shaper_) widenFirst_ = true;
  if (transform_ && WidenedModel(layout.Model) == ColourModel::Grey) TabulateGrey();
}

void ColourStage::TabulateGrey() {
  // The transform takes the native samples (extra samples after the grey one) or, widened first, 16-bit grey.
  const std::size_t sampleBytes = widenFirst_ ? 2 : SampleBytes(layout_.Sample);
  const std::size_t pixelBytes = widenFirst_ ? 2 : layout_.PixelBytes();
  const std::size_t values = std::size_t{1} << (8 * sampleBytes);
  std::vector<uint8_t> pixels(values * pixelBytes, 0);
  for (std::size_t v = 0; v < values; ++v) {
    if (sampleBytes == 1) {
      pixels[v * pixelBytes] = static_cast<uint8_t>(v);
    } else {
      const auto wide = static_cast<uint16_t>(v);
      std::memcpy(&pixels[v * pixelBytes], &wide, sizeof wide);
    }
  }
  greyTable_.resize(values * 3);
  cmsDoTransform(transform_->Handle.get(), pixels.data(), greyTable_.data(), static_cast<cmsUInt32Number>(values));
}

// The last colours converted from 8-bit CMYK, by their samples: photographs repeat a colour often enough
// within a few rows that a look-up spares most pixels the profile's pipeline (81 % of a photographic
// band of 11 rows 20000 wide, 94 % of the bands after it; 1 << 14 slots caught 57 %).
struct ColourStage::RecentPixels {
  static constexpr int kSlotBits = 18;
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
  std::vector<uint32_t> Keys = std::vector<uint32_t>(kSlots);
  std::vector<uint8_t> Rgb = std::vector<uint8_t>(kSlots * 3);
  std::vector<uint8_t> Missed;  // pixels not found, as the transform takes them
  std::vector<uint8_t> MissedRgb = std::vector<uint8_t>(kPiece * 3);
  std::vector<uint32_t> MissedAt = std::vector<uint32_t>(kPiece);

  static std::size_t SlotOf(uint32_t key) { return (key * 2654435761u) >> (32 - kSlotBits); }
};

ColourStage::~ColourStage() = default;

void ColourStage::RecentPixelsDeleter::operator()(RecentPixels* recent) const {
  std::default_delete<RecentPixels>()(recent);
}

ColourStage::Recent ColourStage::NewRecentPixels() const {
  if (!transform_ || widenFirst_ || layout_.Sample != SampleType::U8 || layout_.Model != ColourModel::CMYK)
    return nullptr;
  const std::size_t inBytes = layout_.PixelBytes();
  Recent recent(std::make_unique<RecentPixels>().release());
  recent->Missed.resize(kPiece * inBytes);
  // Every slot starts as the pixel of all-zero samples, converted.
  std::fill_n(recent->Missed.begin(), inBytes, uint8_t{0});
  cmsDoTransform(transform_->Handle.get(), recent->Missed.data(), recent->Rgb.data(), 1);
  for (std::size_t slot = 1; slot < RecentPixels::kSlots; ++slot)
    std::memcpy(&recent->Rgb[slot * 3], recent->Rgb.data(), 3);
  return recent;
}

void ColourStage::Convert(const uint8_t* in, uint8_t* out, std::size_t pixels, RecentPixels* recent) const {
  const std::size_t inBytes = layout_.PixelBytes();
  for (std::size_t done = 0; done < pixels; done += kPiece) {
    const std::size_t count = std::min(kPiece, pixels - done);
    ConvertPiece(in + done * inBytes, out + done * 3, count, recent);
  }
}

void ColourStage::ConvertRemembered(const uint8_t* in, uint8_t* out, std::size_t pixels, RecentPixels& recent) const {
  const std::size_t inBytes = layout_.PixelBytes();
  std::size_t missed = 0;
  for (std::size_t p = 0; p < pixels; ++p, in += inBytes) {
    uint32_t key;
    std::memcpy(&key, in, sizeof key);
    const std::size_t slot = RecentPixels::SlotOf(key);
    if (recent.Keys[slot] == key) {
      std::memcpy(out + p * 3, &recent.Rgb[slot * 3], 3);
    } else {
      std::memcpy(&recent.Missed[missed * inBytes], in, inBytes);
      recent.MissedAt[missed++] = static_cast<uint32_t>(p);
    }
  }
  if (missed == 0) return;
  cmsDoTransform(transform_->Handle.get(), recent.Missed.data(), recent.MissedRgb.data(),
                 static_cast<cmsUInt32Number>(missed));
  for (std::size_t m = 0; m < missed; ++m) {
    const uint8_t* rgb = &recent.MissedRgb[m * 3];
    std::memcpy(out + std::size_t{recent.MissedAt[m]} * 3, rgb, 3);
    uint32_t key;
    std::memcpy(&key, &recent.Missed[m * inBytes], sizeof key);
    const std::size_t slot = RecentPixels::SlotOf(key);
    recent.Keys[slot] = key;
    std::memcpy(&recent.Rgb[slot * 3], rgb, 3);
  }
}

// Grey through its table: index is the sample the transform would be given.
template <typename Sample>
void LookUpGrey(const std::vector<uint8_t>& table, const uint8_t* in, std::size_t stride, uint8_t* out,
                std::size_t pixels) {
  const auto* samples = reinterpret_cast<const Sample*>(in);
  for (std::size_t p = 0; p < pixels; ++p, out += 3, samples += stride)
    std::memcpy(out, &table[std::size_t{LoadSample(samples)} * 3], 3);
}

bool ColourStage::Prepare(cmsHPROFILE profile, bool implied) {
  const RowLayout& layout = layout_;
  const bool nativeForLcms = layout.Sample != SampleType::F32 && layout.Model != ColourModel::Palette &&
                             layout.Model != ColourModel::Lab && layout.Alpha != AlphaKind::Associated;
  widenFirst_ = false;
  if (profile) {
    const cmsColorSpaceSignature space = cmsGetColorSpace(profile);
    const bool deep = layout.Sample != SampleType::U8 || layout.Model == ColourModel::Palette;
    if (space == cmsSigRgbData && deep && !IsSrgbAlready(profile)) shaper_ = MatrixShaper::Make(profile);
    if (implied && layout.Model == ColourModel::Lab) shaper_ = MatrixShaper::MakeForLab(layout.LabWhite);
    if (shaper_) {
      widenFirst_ = !(layout.Sample == SampleType::U16 && layout.Model == ColourModel::RGB && !layout.Inverted &&
                      layout.Alpha != AlphaKind::Associated);
    } else if (space != cmsSigRgbData || !IsSrgbAlready(profile)) {
      const cmsUInt32Number colours = static_cast<cmsUInt32Number>(ColourSamples(WidenedModel(layout.Model)));
      cmsUInt32Number input = COLORSPACE_SH(PixelTypeOf(layout.Model)) | CHANNELS_SH(colours);
      if (nativeForLcms) {
        input |= BYTES_SH(SampleBytes(layout.Sample)) | EXTRA_SH(layout.SamplesPerPixel - colours) |
                 FLAVOR_SH(layout.Inverted ? 1 : 0);
      } else {
        input |= BYTES_SH(2);
        widenFirst_ = true;
      }
      TransformHandle handle = MakeTransform(profile, input, TYPE_RGB_8);
      if (!handle) return false;
      transform_ = std::make_unique<Transform>(Transform{std::move(handle)});
    }
  }
  return true;
}

void ColourStage::ConvertPiece(const uint8_t* in, uint8_t* out, std::size_t pixels, RecentPixels* recent) const {
  if (!widenFirst_ && shaper_) {
    shaper_->Apply(reinterpret_cast<const uint16_t*>(in), layout_.SamplesPerPixel, out, pixels);
  } else if (!widenFirst_ && !greyTable_.empty()) {
    ForSampleType(layout_.Sample, [&](auto sample) {
      if constexpr (!std::is_same_v<decltype(sample), float>)
        LookUpGrey<decltype(sample)>(greyTable_, in, layout_.SamplesPerPixel, out, pixels);
    });
  } else if (recent) {
    ConvertRemembered(in, out, pixels, *recent);
  } else if (!widenFirst_) {
    cmsDoTransform(transform_->Handle.get(), in, out, static_cast<cmsUInt32Number>(pixels));
  } else if (!transform_ && !shaper_ && layout_.Sample == SampleType::U8 && layout_.Model == ColourModel::RGB &&
             !layout_.Inverted && layout_.Alpha != AlphaKind::Associated) {
    // sRGB with an alpha: the colours as they are.
    const std::size_t stride = layout_.SamplesPerPixel;
    for (std::size_t p = 0; p < pixels; ++p) std::memcpy(out + p * 3, in + p * stride, 3);
  } else {
    uint16_t wide[kPiece * kMaxColourSamples];
    Widen(layout_, in, wide, pixels);
    if (shaper_) {
      shaper_->Apply(wide, 3, out, pixels);
    } else if (!greyTable_.empty()) {
      LookUpGrey<uint16_t>(greyTable_, reinterpret_cast<const uint8_t*>(wide), 1, out, pixels);
    } else if (transform_) {
      cmsDoTransform(transform_->Handle.get(), wide, out, static_cast<cmsUInt32Number>(pixels));
    } else {
      ToRgb8(layout_.Model, wide, out, pixels);
    }
  }
  if (layout_.Alpha != AlphaKind::None) Composite(in, out, pixels);
}

// Lays the converted colours over the background as their alpha says, in sRGB's own numbers as web
// browsers do; an opaque pixel keeps its colour exactly.
void ColourStage::Composite(const uint8_t* in, uint8_t* out, std::size_t pixels) const {
  uint16_t alphas[kPiece];
  Alphas(layout_, in, alphas, pixels);
  const uint32_t background[3] = {background_.Red, background_.Green, background_.Blue};
  for (std::size_t p = 0; p < pixels; ++p, out += 3) {
    const uint32_t alpha = alphas[p];
    if (alpha == 65535) continue;
    for (int c = 0; c < 3; ++c)
      out[c] = static_cast<uint8_t>((out[c] * alpha + background[c] * (65535u - alpha) + 32767u) / 65535u);
  }
}

}  // namespace pyratile
