#pragma once
// Whether a picture is published flat or as a sphere, from what the source says (Google's photo-sphere
// XMP) and what the user asks for, and where on the sphere it lies.

#include <optional>
#include <stdexcept>
#include <string>

#include "sphere/SphereCoverage.h"

namespace pyratile {

enum class ProjectionChoice { FromSource, Flat, Equirectangular };

// What the user asks for; angles in degrees.
struct ProjectionRequest {
  ProjectionChoice Choice = ProjectionChoice::FromSource;
  std::optional<double> HorizontalFov;  // 0 < hfov <= 360
  std::optional<double> VerticalFov;    // 0 < vfov <= 180
  std::optional<double> Pitch;          // of the picture's middle row, up positive
};

// The GPano properties of an XMP packet, as written (attributes or elements).
struct PhotoSphereXmp {
  std::string ProjectionType;  // empty: the packet says nothing of a projection
  std::optional<double> FullWidth, FullHeight, CroppedLeft, CroppedTop, CroppedWidth, CroppedHeight;
};
PhotoSphereXmp ParsePhotoSphereXmp(const std::string& packet);

// Projection data that contradicts itself or the picture; the text says which.
class ProjectionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where a width x height picture lies on the sphere, or nothing for a flat one. Throws ProjectionError
// for data that contradicts itself or the picture's size.
std::optional<SphereCoverage> ResolveProjection(uint32_t width, uint32_t height, const PhotoSphereXmp& xmp,
                                                const ProjectionRequest& request);

}  // namespace pyratile
