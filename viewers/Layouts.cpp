/*
 * Holds the fixed table of output layouts and finds a row by its exact, case-sensitive name. Both
 * functions hand out the table itself, not copies, so what they return stays valid for the whole
 * run. A caller then makes the layout through whichever of the row's two factories is not null.
 */
#include "viewers/Layouts.h"

#include <stdexcept>
#include <string>

#include "viewers/DeepZoomLayout.h"
#include "viewers/IiifLayout.h"
#include "viewers/MarzipanoLayout.h"
#include "viewers/PannellumLayout.h"
#include "viewers/PanoJSLayout.h"
#include "viewers/PhotoSphereLayout.h"
#include "viewers/PtiffLayout.h"
#include "viewers/XyzLayout.h"
#include "viewers/ZoomifyLayout.h"

namespace pyratile {

namespace {

// A row that ends with its eighth value leaves MakeCube null; the cube layouts put nullptr in
// Make's place first. Each row so has exactly one factory.
const LayoutKind kLayouts[] = {
    {"panojs", "panojs.z", "PanoJS.html", "PanoJS", true, true, false, MakePanoJSLayout},
    {"zoomify", "openzoom.z", "OpenZoom.html", "OpenZoom", false, false, false, MakeZoomifyLayout},
    {"deepzoom", "deepzoom.z", "DeepZoom.html", "Deep Zoom", false, true, true, MakeDeepZoomLayout},
    {"iiif", "iiif.z", "IIIF.html", "IIIF", true, true, false, MakeIiifLayout},
    {"ptiff", "", "", "TIFF", true, false, false, MakePtiffLayout},
    {"xyz", "xyz.z", "Leaflet.html", "Leaflet", false, true, false, MakeXyzLayout},
    {"pannellum", "pannellum.z", "Pannellum.html", "Pannellum", true, true, false, nullptr, MakePannellumLayout},
    {"marzipano", "marzipano.z", "Marzipano.html", "Marzipano", true, true, false, nullptr, MakeMarzipanoLayout},
    {"photosphere", "photosphere.z", "PhotoSphere.html", "Photo Sphere Viewer", true, true, false, nullptr,
     MakePhotoSphereLayout},
};

}  // namespace

std::span<const LayoutKind> AllLayouts() { return kLayouts; }

const LayoutKind& FindLayout(std::string_view name) {
  for (const LayoutKind& layout : kLayouts)
    if (layout.Name == name) return layout;
  throw std::invalid_argument("No output layout is named " + std::string(name));
}

}  // namespace pyratile
