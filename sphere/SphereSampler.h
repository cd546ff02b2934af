#pragma once
// The colour of a cube face's pixel, sampled from the equirectangular picture with the run's filter.
// The filter's kernel widens across the picture where a face pixel covers more than one picture pixel
// (towards the poles, where the picture's rows are stretched), so that the faces do not alias there;
// taps past a pole read the row beside it on the far side of the pole, and taps past the picture's side
// wrap round when it goes all the way round, so that nothing pinches at the poles or seams at the back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/ColourStage.h"
#include "imaging/Resize.h"
#include "sphere/CubeFaces.h"
#include "sphere/SphereCoverage.h"

namespace pyratile {

// Picture rows held by the caller: rows [First, End) of the picture, row r of them at
// Base + (r % Capacity) * Stride, each Width RGB pixels.
struct HeldRows {
  const uint8_t* Base = nullptr;
  std::size_t Stride = 0;
  uint32_t Capacity = 0;
  uint32_t First = 0;
  uint32_t End = 0;

  const uint8_t* Row(uint32_t r) const { return Base + std::size_t{r % Capacity} * Stride; }
};

// Picture rows [First, End); empty when End <= First.
struct RowRange {
  uint32_t First = 0;
  uint32_t End = 0;
};

class SphereSampler {
 public:
  // faceSide: the faces' side in pixels.
  SphereSampler(const SphereCoverage& sphere, ResizeFilter filter, uint32_t faceSide, Background background);

  uint32_t FaceSide() const { return side_; }
  // Picture rows a pixel reads beyond the row of its centre, on either side, at most.
  uint32_t RowReach() const;

  // The number of picture rows in, from the first, once every row that pixel (x, y) of the face reads is:
  // at least 1. A pixel the picture does not cover (the background) counts as reading the rows its centre
  // lies by, so that down a side face's column, and from the middle of its rows outwards, it only grows.
  uint32_t ReadyRow(CubeFace face, uint32_t x, uint32_t y) const;
  // Pixel (x, y) of the face into out when the rows it reads end after row `after` and no later than
  // `upTo` (exclusive ends); false, and nothing written, otherwise or where the picture does not cover it.
  bool SampleIfEnding(CubeFace face, uint32_t x, uint32_t y, uint32_t after, uint32_t upTo, const HeldRows& rows,
                      uint8_t* out) const;
  // Pixels [x0, x1) of row y of the face into out, 3 bytes each; rows holds every row they read.
  void SampleRow(CubeFace face, uint32_t y, uint32_t x0, uint32_t x1, const HeldRows& rows, uint8_t* out) const;

 private:
  struct Footprint {
    PicturePoint Centre;
    double ScaleU = 1;  // picture pixels a face pixel spans across, at least 1
    bool Covered = false;
  };
  Footprint FootprintOf(CubeFace face, uint32_t x, uint32_t y) const;
  RowRange RowsAt(const Footprint& at) const;
  void Sample(const Footprint& at, const HeldRows& rows, uint8_t* out) const;
  // The picture row a tap row reads, and how far round its column goes (half the width across a pole).
  uint32_t TapRow(int64_t j, uint32_t& shift) const;
  uint32_t TapColumn(int64_t i, uint32_t shift) const;

  SphereCoverage sphere_;
  ResizeFilter filter_;
  uint32_t side_;
  std::array<uint8_t, 3> background_;
  double radius_;             // of the kernel, in its own units
  std::vector<float> table_;  // the kernel's weights from 0 to its radius
  double scaleV_;             // picture rows a face pixel spans down, at least 1
  double uPerYaw_;            // picture columns per radian of yaw
};

}  // namespace pyratile
