/*
 * Works out the rectangle a picture covers within a full equirectangular image, measured in that
 * image's pixels. ParsePhotoSphereXmp first turns packet text into optional fields, and
 * ResolveProjection then chooses between those fields and the user's angles. FromXmp checks the
 * stated numbers against the real picture size, while FromRequest derives the same numbers from
 * angles. No value means a flat picture; contradictory data throws ProjectionError with a message
 * meant for the user.
 */
#include "sphere/Projection.h"

#include <cmath>
#include <cstdio>
#include <regex>

#include "source/VelmarUtils.h"

namespace pyratile {

namespace {

// The property's value, from `GPano:Name="value"` or `<GPano:Name>value</GPano:Name>`.
std::optional<std::string> Property(const std::string& packet, const std::string& name) {
  const std::regex attribute("GPano:" + name + R"(\s*=\s*["']([^"']*)["'])");
  const std::regex element("<GPano:" + name + R"(>\s*([^<]*?)\s*</GPano:)" + name + ">");
  std::smatch match;
  // The attribute form is tried first and wins if a packet holds both. match[1] is the text
  // between the quotes or tags.
  if (std::regex_search(packet, match, attribute) || std::regex_search(packet, match, element)) return match[1];
  return std::nullopt;
}

// A missing property gives no value, but one that is present must be a number to its last
// character. Empty text, "12px", "nan" and "inf" all throw.
std::optional<double> Number(const std::string& packet, const std::string& name) {
  const std::optional<std::string> text = Property(packet, name);
  if (!text) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text->c_str(), &end);
  if (end == text->c_str() || *end != '\0' || !std::isfinite(value))
    throw ProjectionError("The source's photo-sphere data is damaged: GPano:" + name + " is \"" + *text +
                          "\", not a number");
  return value;
}

std::string Size(double width, double height) {
  return FormatThousands(std::llround(width)) + " x " + FormatThousands(std::llround(height));
}

std::string Degrees(double value) {
  char text[32];
  // %g drops trailing zeros, so 360.0 prints as 360 and 22.50 as 22.5.
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

bool Near(double a, double b) { return std::abs(a - b) <= 0.5; }

SphereCoverage FromXmp(uint32_t width, uint32_t height, const PhotoSphereXmp& xmp) {
  const bool anyCrop =
      xmp.FullWidth || xmp.FullHeight || xmp.CroppedLeft || xmp.CroppedTop || xmp.CroppedWidth || xmp.CroppedHeight;
  if (!anyCrop) {
    // Doubled in 64 bits, because 2 * height could wrap in 32.
    if (width != 2 * uint64_t{height})
      throw ProjectionError("The source says it is a sphere (GPano:ProjectionType equirectangular) but is " +
                            Size(width, height) +
                            ", not twice as wide as high, and carries no cropped-area fields "
                            "(GPano:FullPanoWidthPixels ...) that place it on the sphere");
    return WholeSphere(width, height);
  }
  // A crop can't be placed without both full dimensions. Only one is named in the message: the
  // width when it is missing, otherwise the height.
  if (!xmp.FullWidth || !xmp.FullHeight)
    throw ProjectionError(std::string("The source's photo-sphere data places the picture on the sphere but lacks ") +
                          (xmp.FullWidth ? "GPano:FullPanoHeightPixels" : "GPano:FullPanoWidthPixels"));
  // A missing cropped size is taken to be the picture's own, which then passes the check below
  // trivially.
  const double croppedWidth = xmp.CroppedWidth.value_or(width), croppedHeight = xmp.CroppedHeight.value_or(height);
  if (!Near(croppedWidth, width) || !Near(croppedHeight, height))
    throw ProjectionError("The source's photo-sphere data says the picture is " + Size(croppedWidth, croppedHeight) +
                          " (GPano:CroppedAreaImageWidthPixels x HeightPixels), but it is " + Size(width, height));
  if (!Near(*xmp.FullWidth, 2 * *xmp.FullHeight))
    throw ProjectionError("The source's photo-sphere data gives a whole sphere of " +
                          Size(*xmp.FullWidth, *xmp.FullHeight) +
                          " (GPano:FullPanoWidthPixels x HeightPixels), which is not twice as wide as high");
  const double left = xmp.CroppedLeft.value_or(0), top = xmp.CroppedTop.value_or(0);
  // In a full width of 8000, a picture 4000 wide may start at 4000.4 but not at 4000.6.
  if (left < 0 || top < 0 || left + width > *xmp.FullWidth + 0.5 || top + height > *xmp.FullHeight + 0.5)
    throw ProjectionError("The source's photo-sphere data places the " + Size(width, height) + " picture at " +
                          Degrees(left) + ", " + Degrees(top) +
                          " (GPano:CroppedAreaLeftPixels, TopPixels), which runs past the whole sphere of " +
                          Size(*xmp.FullWidth, *xmp.FullHeight));
  return {.Width = width,
          .Height = height,
          .FullWidth = *xmp.FullWidth,
          .FullHeight = *xmp.FullHeight,
          .Left = left,
          .Top = top};
}

SphereCoverage FromRequest(uint32_t width, uint32_t height, const ProjectionRequest& request) {
  // With no angle at all, only a 2:1 picture has an obvious place. A pitch alone is enough to skip
  // this, and the width then counts as 360 degrees.
  if (!request.HorizontalFov && !request.VerticalFov && !request.Pitch) {
    if (width != 2 * uint64_t{height})
      throw ProjectionError("--projection equirectangular takes a " + Size(width, height) +
                            " picture for a whole sphere, which is twice as wide as high: give --hfov and --vfov "
                            "for a part of one");
    return WholeSphere(width, height);
  }
  // Square pixels: either angle gives the other.
  const double hfov = request.HorizontalFov.value_or(request.VerticalFov ? *request.VerticalFov * width / height : 360);
  // A 4000 x 1000 picture with --hfov 90 gets 90 * 1000 / 4000 = 22.5 degrees. Given only a pitch,
  // it gets 360 across and 90 high.
  const double vfov = request.VerticalFov.value_or(hfov * height / width);
  const double pitch = request.Pitch.value_or(0);
  if (hfov <= 0 || hfov > 360) throw ProjectionError("--hfov " + Degrees(hfov) + " is not between 0 and 360 degrees");
  if (vfov <= 0 || vfov > 180) throw ProjectionError("--vfov " + Degrees(vfov) + " is not between 0 and 180 degrees");
  // Compares degrees per pixel across and down, allowing 1% for rounded angles. For 4000 x 1000 at
  // 90 degrees across, that is 0.0225 per pixel: a vfov of 22.6 passes and 23 is refused.
  if (std::abs(hfov / width - vfov / height) > 0.01 * hfov / width)
    throw ProjectionError("--hfov " + Degrees(hfov) + " and --vfov " + Degrees(vfov) + " do not fit the " +
                          Size(width, height) + " picture: its pixels would not be square (" +
                          Degrees(hfov * height / width) + " degrees high for that width)");
  // Pitch is the middle row, so half the height lies beyond it. Pitch 80 with 22.5 degrees reaches
  // 91.25 and is refused; the extra 0.01 absorbs rounding.
  if (std::abs(pitch) + vfov / 2 > 90.01)
    throw ProjectionError("--pitch " + Degrees(pitch) + " puts the " + Degrees(vfov) +
                          " degrees high picture past a pole");
  // 4000 pixels over 90 degrees make a full image of 16000 x 8000. The request has no yaw, so the
  // picture is centred across it, with Left at 6000.
  const double fullWidth = width * 360 / hfov, fullHeight = fullWidth / 2;
  // Rows count down from the upper pole, so a positive pitch is subtracted. With the sizes above
  // and pitch 45, that is 4000 - 500 - 2000 = 1500. Rounding at the pole can give a value just
  // under zero, which max lifts to 0.
  const double top = std::max(0.0, fullHeight / 2 - height / 2.0 - pitch / 180 * fullHeight);
  return {.Width = width,
          .Height = height,
          .FullWidth = fullWidth,
          .FullHeight = fullHeight,
          .Left = (fullWidth - width) / 2,
          .Top = std::min(top, fullHeight - height)};
}

}  // namespace

PhotoSphereXmp ParsePhotoSphereXmp(const std::string& packet) {
  PhotoSphereXmp xmp;
  // Skips building the regular expressions for packets that hold no such property. The empty
  // ProjectionType then reads as no projection stated.
  if (packet.find("GPano:") == std::string::npos) return xmp;
  xmp.ProjectionType = Property(packet, "ProjectionType").value_or("");
  // Number throws on a damaged field, whatever ProjectionType says, so callers must expect
  // ProjectionError from parsing as well as from resolving.
  xmp.FullWidth = Number(packet, "FullPanoWidthPixels");
  xmp.FullHeight = Number(packet, "FullPanoHeightPixels");
  xmp.CroppedLeft = Number(packet, "CroppedAreaLeftPixels");
  xmp.CroppedTop = Number(packet, "CroppedAreaTopPixels");
  xmp.CroppedWidth = Number(packet, "CroppedAreaImageWidthPixels");
  xmp.CroppedHeight = Number(packet, "CroppedAreaImageHeightPixels");
  return xmp;
}

std::optional<SphereCoverage> ResolveProjection(uint32_t width, uint32_t height, const PhotoSphereXmp& xmp,
                                                const ProjectionRequest& request) {
  switch (request.Choice) {
    case ProjectionChoice::Flat:
      return std::nullopt;
    case ProjectionChoice::Equirectangular:
      // Angles given on the command line say where the picture lies; without them, the source may.
      if (request.HorizontalFov || request.VerticalFov || request.Pitch || xmp.ProjectionType != "equirectangular")
        return FromRequest(width, height, request);
      // Reached only when no angle was given and the source calls itself equirectangular, so its
      // own fields place the picture.
      return FromXmp(width, height, xmp);
    case ProjectionChoice::FromSource:
      break;
  }
  // The match is exact, including case; any other type, or none, leaves the picture flat. The
  // request's angles aren't consulted on this path.
  if (xmp.ProjectionType != "equirectangular") return std::nullopt;
  return FromXmp(width, height, xmp);
}

}  // namespace pyratile
