#pragma once
// One tiling run, from the open source to the finished pyramid and its viewer files.

#include <cstdint>
#include <string>

#include "geometry/Geometry.h"
#include "imaging/ColourStage.h"
#include "imaging/Resize.h"
#include "imaging/TileCodec.h"
#include "source/VelmarManager.h"
#include "sphere/Projection.h"
#include "tiling/OutputTargets.h"
#include "tiling/RunHost.h"
#include "viewers/IiifImage.h"
#include "viewers/Layouts.h"

namespace pyratile {

// Where the smaller levels come from: the full resolution's tiles, or the pixels as the rows stream in.
enum class LevelSource { Tiles, Pixels };

// The whole of what a run is asked to make, fixed when it starts: each caller turns its own input
// (the window's controls, the command line's words) into these.
struct RunSettings {
  std::string SourcePath;                // full path of the accepted source
  std::string SourceFileName;            // its file name without folder
  std::string OutputDirText;             // empty: the source's own folder
  uint16_t TileSize = 256;               // 128, 256, 512 or 1024; any other size, or a layout of fixed size, makes 256
  uint8_t Quality = 100;                 // 5 to 100
  TileFormat Format = TileFormat::Jpeg;  // of the tiles, where the layout takes it (else JPEG)
  Chroma JpegChroma = Chroma::Subsampled420;    // of JPEG tiles
  ResizeFilter Filter = ResizeFilter::Nearest;  // of the smaller levels
  unsigned Threads = 0;                         // worker threads for tiles; 0 sizes the pool to the machine
  bool KeepColours = false;                     // publish the samples as they are, ignoring the source's colour profile
  Background Backdrop;                          // what transparent pixels are laid over
  LevelSource Levels = LevelSource::Tiles;
  // Of a layout whose viewer is optional (PanoJS, for the viewer "None"): the full resolution alone, with
  // no smaller levels and no viewer files.
  bool FullResolutionOnly = false;
  uint16_t Overlap = 0;     // Deep Zoom: pixels of its neighbours every tile carries; from the pixels only
  std::string PictureName;  // shown by the viewer pages; empty: the file name without extension
  std::string Credit;       // a credit or rights line on the pages and in IIIF manifests; empty: none
  IiifVersion Iiif = IiifVersion::V3;
  std::string IiifId;            // the IIIF service's id; empty: from IiifBase, or relative for a page beside it
  std::string IiifBase;          // the absolute URL the output folder is published at; the id is it plus the
                                 // image folder's name
  IiifDescription IiifManifest;  // the manifest's rights, summary and metadata
  ProjectionRequest Projection;  // for the cube layouts: whether and where the picture lies on a sphere
  OutputKind Output = OutputKind::Folder;  // what the output folder gets: the files, or one archive of them
};

enum class RunOutcome { Refused, OpenFailed, Failed, Aborted, Completed };

// What the run leaves behind for the window.
struct RunResult {
  RunOutcome Outcome = RunOutcome::Refused;
  std::string OutputDir;  // ends in kPathSeparator; "View" opens pages inside it
  std::string TilePrefix;
  uint16_t TileWidth = 0;
  uint16_t TileHeight = 0;
  int64_t TileCount = 0;            // tiles the run wrote
  bool ReadFailed = false;          // "Read file error": the run went on with the rows it had
  uint32_t FailedRow = 0;           // with ReadFailed: the 0-based source row that could not be read
  std::string ReadFailure;          // with ReadFailed: why, as the system or the reader says it
  bool ViewerFilesFailed = false;   // completed tiles, but a pack, page or descriptor could not be written
  bool ViewerFilesWritten = false;  // completed with its page and descriptors: there is a page to open
  std::string IiifManifestId;       // the IIIF manifest written, as a collection lists it
  std::string PictureName;          // the name the pages and the manifest give the picture
  // Of a completed run: the pyramid's levels, the full resolution included, and the bytes of its tiles
  // and viewer files.
  uint16_t LevelCount = 0;
  int64_t ByteCount = 0;
};

// Tiles the source in that layout (FindLayout) as the settings say.
RunResult Tile(const LayoutKind& layout, TVelmar& source, LevelTable& levelTable, const RunSettings& settings,
               RunHost& host);

// The folder a run of these settings writes into, ending in a separator: the source's own where none is given.
std::string OutputFolderOf(const RunSettings& settings);

// ". Elapsed time : hh:nn:ss" for a run of that many milliseconds (hours wrap after 24).
std::string ElapsedTimeSuffix(int64_t milliseconds);

}  // namespace pyratile
