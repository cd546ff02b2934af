#pragma once
// Turns source rows of any sample type and colour model (source/RowReader.h) into 8-bit sRGB rows: 16-bit
// and float samples to 8 bits, grey, palette, CMYK and L*a*b* to RGB, an embedded ICC profile converted to
// sRGB, and pixels that are not opaque laid over a background.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "source/RowReader.h"

namespace pyratile {

// An embedded profile that cannot be used for the source's rows; the text says why.
class ColourProfileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The colour that transparent pixels are laid over, in sRGB.
struct Background {
  uint8_t Red = 255;
  uint8_t Green = 255;
  uint8_t Blue = 255;
  friend bool operator==(const Background&, const Background&) = default;
};

class ColourStage {
 public:
  // keepColours: publish the samples as they are, ignoring an embedded profile, and CMYK as plain inks.
  // An embedded profile that cannot be read or converted is left out, as one of other colours is, with
  // a Notice. Throws ColourProfileError when the colours cannot be converted at all.
  explicit ColourStage(const RowLayout& layout, bool keepColours, Background background = {});
  ~ColourStage();
  ColourStage(const ColourStage&) = delete;
  ColourStage& operator=(const ColourStage&) = delete;

  // The rows are 8-bit RGB(A) whose samples are sRGB already (untagged, sRGB-tagged or kept): they go to
  // the tiles as they are, and Convert is never needed.
  bool PassThrough() const { return passThrough_; }

  // Colours one thread converted lately, kept from one call of Convert to the next: rows repeat many
  // colours of the rows just above them.
  struct RecentPixels;
  struct RecentPixelsDeleter {
    void operator()(RecentPixels* recent) const;
  };
  using Recent = std::unique_ptr<RecentPixels, RecentPixelsDeleter>;
  // An empty store for Convert; null when the conversion has no use for one.
  Recent NewRecentPixels() const;

  // Converts `pixels` pixels laid out as the layout says into 3 bytes each. Safe to call from several
  // threads at once, each with a store of its own or none (null).
  void Convert(const uint8_t* in, uint8_t* out, std::size_t pixels, RecentPixels* recent = nullptr) const;

  // What the user should know about the colours before the run: an embedded profile that is damaged or
  // does not fit the image, left out, and what becomes of the colours. Empty when there is nothing to say.
  const std::string& Notice() const { return notice_; }

 private:
  struct Transform;
  class MatrixShaper;

  // Sets up the conversion from profile (a cmsHPROFILE; null: none), implied or embedded; false when
  // LittleCMS cannot convert from it.
  bool Prepare(void* profile, bool implied);
  void ConvertPiece(const uint8_t* in, uint8_t* out, std::size_t pixels, RecentPixels* recent) const;
  void TabulateGrey();
  void ConvertRemembered(const uint8_t* in, uint8_t* out, std::size_t pixels, RecentPixels& recent) const;
  void Composite(const uint8_t* in, uint8_t* out, std::size_t pixels) const;

  RowLayout layout_;
  Background background_;
  std::string notice_;
  bool passThrough_ = false;
  bool widenFirst_ = false;  // the samples go through 16-bit colour samples before the profile
  std::unique_ptr<Transform> transform_;
  std::unique_ptr<MatrixShaper> shaper_;  // in place of transform_ for deep RGB through a matrix-shaper profile
  // With a grey transform_: the RGB of every sample value it can be given (256 or 65536), from transform_
  // itself, so that each pixel costs a look-up instead of the profile's pipeline.
  std::vector<uint8_t> greyTable_;
};

// v8 = round(v16 * 255 / 65535).
inline constexpr uint8_t To8Bits(uint32_t v16) { return static_cast<uint8_t>((v16 * 255u + 32767u) / 65535u); }

}  // namespace pyratile
