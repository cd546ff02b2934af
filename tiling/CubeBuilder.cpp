#include "tiling/CubeBuilder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numbers>

#include "files/PositionedIo.h"
#include "tiling/TilingError.h"

namespace pyratile {

namespace {

// Face rows one sampling job takes.
constexpr uint32_t kRowsPerJob = 4;
// The faces are sampled every so many picture rows: fewer, longer writes to the scratch file.
constexpr uint32_t kBatchRows = 128;

constexpr CubeFace kSideFaces[] = {CubeFace::Front, CubeFace::Right, CubeFace::Back, CubeFace::Left};

// Where pixel (x, y) of the face lies in the scratch file: the six faces one after the other.
int64_t ScratchOffset(CubeFace face, uint32_t y, uint32_t x, uint32_t side) {
  const int64_t row = int64_t{static_cast<int>(face)} * side + y;
  return (row * side + x) * 3;
}

// The first index in [first, end) where holds turns true, end when it never does; holds must turn
// true once and stay so.
uint32_t FirstWhere(uint32_t first, uint32_t end, const std::function<bool(uint32_t)>& holds) {
  while (first < end) {
    const uint32_t middle = first + (end - first) / 2;
    if (holds(middle))
      end = middle;
    else
      first = middle + 1;
  }
  return first;
}

void WriteScratch(int fd, const uint8_t* bytes, std::size_t count, int64_t offset) {
  if (!WriteAt(fd, bytes, count, static_cast<uint64_t>(offset)))
    throw TilingError(std::string("The cube's faces cannot be written to their scratch file: ") + std::strerror(errno));
}

void ReadScratch(int fd, uint8_t* bytes, std::size_t count, int64_t offset) {
  if (ReadAt(fd, bytes, count, static_cast<uint64_t>(offset)) != count)
    throw TilingError(std::string("The cube's faces cannot be read back from their scratch file: ") +
                      std::strerror(errno != 0 ? errno : EIO));
}

}  // namespace

CubeBuilder::CubeBuilder(const CubeSettings& settings, RunHost& host)
    : settings_(settings),
      host_(host),
      sampler_(settings.Sphere, settings.Filter, settings.FaceSide, settings.Backdrop),
      side_(settings.FaceSide),
      samplers_(WorkerCount(settings.Threads)),
      encoders_(WorkerCount(settings.Threads)),
      reports_(encoders_, host),
      workspaces_(encoders_.Threads()),
      faces_(6) {
  std::string name = settings.ScratchFolder + ".pyratile-faces-XXXXXX";
  scratch_ = UniqueFd(::mkstemp(name.data()));
  if (!scratch_.IsOpen())
    throw TilingError("The scratch file of the cube's faces cannot be made in " + settings.ScratchFolder + ": " +
                      std::strerror(errno));
  ::unlink(name.c_str());
  reach_ = sampler_.RowReach();
  PlanBands();
  // A partial sphere leaves polar pixels no row covers: they start as the background.
  if (!settings.Sphere.WrapsAround() || !settings.Sphere.ReachesPoles()) {
    std::vector<uint8_t> row(std::size_t{side_} * 3);
    for (uint32_t x = 0; x < side_; ++x) std::memcpy(&row[x * 3], &settings.Backdrop, 3);
    for (CubeFace face : {CubeFace::Up, CubeFace::Down})
      for (uint32_t y = 0; y < side_; ++y)
        WriteScratch(scratch_.Get(), row.data(), row.size(), ScratchOffset(face, y, 0, side_));
  }
}

CubeBuilder::~CubeBuilder() {
  // The tiles not started are never made; those running end before their bands go.
  encoders_.Abandon();
  samplers_.Abandon();
}

void CubeBuilder::PlanBands() {
  const uint32_t height = settings_.Sphere.Height;
  // Along a side face's row a pixel waits for the most or the least rows at its middle or at its edges,
  // and down its columns ever more: these bound every pixel's between them.
  rowReadyLeast_.assign(side_, height);
  rowReadyMost_.assign(side_, 0);
  for (uint32_t y = 0; y < side_; ++y)
    for (CubeFace face : kSideFaces)
      for (uint32_t x : {0u, side_ / 2 - (side_ > 1 ? 1 : 0), side_ / 2, side_ - 1}) {
        const uint32_t ready = sampler_.ReadyRow(face, x, y);
        rowReadyLeast_[y] = std::min(rowReadyLeast_[y], ready);
        rowReadyMost_[y] = std::max(rowReadyMost_[y], ready);
      }
  for (uint32_t first = 0; first < side_; first += settings_.TileSize) {
    const uint32_t end = std::min(side_, first + settings_.TileSize);
    bands_.push_back({first, end, *std::max_element(&rowReadyMost_[first], &rowReadyMost_[0] + end)});
  }
  batch_ = std::min(kBatchRows, height);
  // The ring holds a batch with the rows its pixels read before it.
  capacity_ = std::min(height, batch_ + 2 * reach_ + 3);
  ring_.resize(std::size_t{capacity_} * settings_.Sphere.Width * 3);
}

HeldRows CubeBuilder::Held() const {
  return {ring_.data(), std::size_t{settings_.Sphere.Width} * 3, capacity_,
          rowsIn_ > capacity_ ? rowsIn_ - capacity_ : 0, rowsIn_};
}

std::unique_ptr<PixelLevels> CubeBuilder::MakeLevels(CubeFace face) {
  PixelPyramid pyramid{.Levels = settings_.Levels,
                       .Filter = settings_.Filter,
                       .TileSize = settings_.TileSize,
                       .NameTile = [this, face](uint32_t step, uint32_t column, uint32_t row) {
                         return settings_.NameTile(face, step, column, row);
                       }};
  return std::make_unique<PixelLevels>(pyramid, side_, side_, Orientation{},
                                       MakeTileGrid(side_, side_, settings_.TileSize), settings_.Tiles, false, reports_,
                                       workspaces_, host_);
}

bool CubeBuilder::Stopped() {
  if (!stopped_) {
    host_.ProcessEvents();
    stopped_ = host_.StopRequested() || reports_.Stopped();
    if (stopped_ && !reports_.Stopped()) reports_.Abandon();
  }
  return stopped_;
}

void CubeBuilder::FeedFromScratch(PixelLevels& levels, CubeFace face, uint32_t first, uint32_t end) {
  const std::size_t rowBytes = std::size_t{side_} * 3;
  for (uint32_t y = first; y < end && !reports_.Stopped();) {
    const PixelLevels::RowRoom room = levels.NextRows();
    const uint32_t count = std::min(room.Rows, end - y);
    ReadScratch(scratch_.Get(), room.First, count * rowBytes, ScratchOffset(face, y, 0, side_));
    for (uint32_t i = 0; i < count && !reports_.Stopped(); ++i) levels.TakeRow();
    y += count;
  }
}

void CubeBuilder::CutReadyBands() {
  while (nextBand_ < bands_.size() && bands_[nextBand_].Ready <= sampledRows_ && !Stopped()) {
    const Band& band = bands_[nextBand_++];
    for (CubeFace face : kSideFaces) {
      auto& levels = faces_[static_cast<int>(face)];
      if (!levels) levels = MakeLevels(face);
      FeedFromScratch(*levels, face, band.FirstFaceRow, band.EndFaceRow);
      // The band is in its pyramid: its room in the file goes (where the file system frees room within a
      // file), so that the file holds the polar faces and the bands still open only.
      const int64_t offset = ScratchOffset(face, band.FirstFaceRow, 0, side_);
      ::fallocate(scratch_.Get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset,
                  ScratchOffset(face, band.EndFaceRow, 0, side_) - offset);
    }
  }
}

void CubeBuilder::SampleEndingPixels(uint32_t rowsIn) {
  const uint32_t before = sampledRows_;
  sampledRows_ = rowsIn;
  const HeldRows held = Held();
  SampleSideRows(before, rowsIn, held);
  SamplePolarRings(before, rowsIn, held);
}

void CubeBuilder::SampleSideRows(uint32_t before, uint32_t rowsIn, const HeldRows& held) {
  const uint32_t half = side_ / 2;
  for (uint32_t job = 0; job < side_; job += kRowsPerJob) {
    bool any = false;
    for (uint32_t y = job; y < std::min(side_, job + kRowsPerJob); ++y)
      any = any || (rowReadyLeast_[y] <= rowsIn && rowReadyMost_[y] > before);
    if (!any) continue;
    samplers_.Submit([&, job, half, before, rowsIn](unsigned) {
      std::vector<uint8_t> pixels(std::size_t{side_} * 3);
      for (uint32_t y = job; y < std::min(side_, job + kRowsPerJob); ++y) {
        if (rowReadyLeast_[y] > rowsIn || rowReadyMost_[y] <= before) continue;
        for (CubeFace face : kSideFaces) {
          // Along each half of the row the rows waited for grow one way: outwards above the horizon,
          // inwards below it.
          for (const std::pair<uint32_t, uint32_t>& range : {std::pair{0u, half}, std::pair{half, side_}}) {
            // Named, not bound: a lambda cannot capture a structured binding in every compiler yet.
            const uint32_t first = range.first, end = range.second;
            if (first >= end) continue;
            const bool rising = sampler_.ReadyRow(face, first, y) <= sampler_.ReadyRow(face, end - 1, y);
            const auto ready = [&](uint32_t i) { return sampler_.ReadyRow(face, rising ? i : first + end - 1 - i, y); };
            // In the order of ready: the pixels sampled before, then those due now.
            const uint32_t from = FirstWhere(first, end, [&](uint32_t i) { return ready(i) > before; });
            const uint32_t to = FirstWhere(from, end, [&](uint32_t i) { return ready(i) > rowsIn; });
            if (from == to) continue;
            const uint32_t x0 = rising ? from : first + end - to;
            const uint32_t x1 = rising ? to : first + end - from;
            sampler_.SampleRow(face, y, x0, x1, held, pixels.data() + std::size_t{x0} * 3);
            WriteScratch(scratch_.Get(), pixels.data() + std::size_t{x0} * 3, std::size_t{x1 - x0} * 3,
                         ScratchOffset(face, y, x0, side_));
          }
        }
      }
    });
  }
  while (samplers_.Pending() > 0) samplers_.CollectOldest();
}

void CubeBuilder::SamplePolarRings(uint32_t before, uint32_t rowsIn, const HeldRows& held) {
  const SphereCoverage& sphere = settings_.Sphere;
  // The face-plane radius of the pixels whose centres lie on picture row v: cot of the pitch, for the
  // hemisphere of the face; 2 (past every corner) beyond the horizon.
  const auto radiusAt = [&](double v, bool up) {
    const double pitch = AnglesAt(sphere, {0, v}).Pitch * (up ? 1 : -1);
    if (pitch >= std::numbers::pi / 2) return 0.0;
    return pitch <= 0 ? 2.0 : std::min(2.0, 1 / std::tan(pitch));
  };
  // Centres a pixel's rows can end after: from its centre's row to reach_ + 1 rows below.
  const double low = double(before) - reach_ - 2, high = double(rowsIn) + 1;
  for (CubeFace face : {CubeFace::Up, CubeFace::Down}) {
    const bool up = face == CubeFace::Up;
    const double r1 = radiusAt(low, up), r2 = radiusAt(high, up);
    const double inner = std::min(r1, r2), outer = std::max(r1, r2);
    for (uint32_t job = 0; job < side_; job += kRowsPerJob)
      samplers_.Submit([&, face, job](unsigned) {
        std::vector<uint8_t> pixels(std::size_t{side_} * 3);
        for (uint32_t y = job; y < std::min(side_, job + kRowsPerJob); ++y) {
          const double t = PixelCentre(y, side_);
          if (std::abs(t) > outer + 2.0 / side_) continue;
          const double sOuter = std::sqrt(std::max(0.0, outer * outer - t * t)) + 2.0 / side_;
          const double sInner = inner * inner > t * t ? std::sqrt(inner * inner - t * t) - 2.0 / side_ : -1;
          // The candidates: |s| between sInner and sOuter, on either side of the face's middle.
          const auto column = [&](double s) { return static_cast<int64_t>(std::floor((s + 1) * side_ / 2)); };
          const int64_t spans[2][2] = {{column(-sOuter), column(-std::max(sInner, 0.0)) + 1},
                                       {column(std::max(sInner, 0.0)), column(sOuter) + 1}};
          int64_t done = -1;  // the last column sampled, so that the two spans never take one twice
          for (const auto& span : spans) {
            int64_t runStart = -1;
            const auto flush = [&](int64_t end) {
              if (runStart < 0) return;
              WriteScratch(scratch_.Get(), pixels.data() + runStart * 3, std::size_t(end - runStart) * 3,
                           ScratchOffset(face, y, static_cast<uint32_t>(runStart), side_));
              runStart = -1;
            };
            for (int64_t x = std::max<int64_t>({span[0], 0, done + 1}); x < std::min<int64_t>(span[1], side_); ++x) {
              if (!sampler_.SampleIfEnding(face, static_cast<uint32_t>(x), y, before, rowsIn, held,
                                           pixels.data() + x * 3)) {
                flush(x);
                continue;
              }
              if (runStart < 0) runStart = x;
              done = x;
            }
            flush(std::min<int64_t>(span[1], side_));
          }
        }
      });
    while (samplers_.Pending() > 0) samplers_.CollectOldest();
  }
}

void CubeBuilder::TakeRow(uint32_t row, const uint8_t* pixels) {
  std::memcpy(ring_.data() + std::size_t{row % capacity_} * settings_.Sphere.Width * 3, pixels,
              std::size_t{settings_.Sphere.Width} * 3);
  rowsIn_ = row + 1;
}

bool CubeBuilder::FinishFaces(std::initializer_list<CubeFace> faces) {
  if (Stopped()) return false;
  reports_.ReportAll();
  for (CubeFace face : faces) {
    auto& levels = faces_[static_cast<int>(face)];
    if (!levels) continue;
    tiles_ += levels->Tiles();
    levels.reset();
  }
  return !Stopped();
}

bool CubeBuilder::TilePolarFaces() {
  for (CubeFace face : {CubeFace::Up, CubeFace::Down}) {
    if (Stopped()) return false;
    auto& levels = faces_[static_cast<int>(face)];
    levels = MakeLevels(face);
    FeedFromScratch(*levels, face, 0, side_);
    // One polar face's bands at a time.
    if (!FinishFaces({face})) return false;
  }
  return true;
}

bool CubeBuilder::Build(const RowSource& rows) {
  const SphereCoverage& sphere = settings_.Sphere;
  std::vector<uint8_t> background(std::size_t{sphere.Width} * 3);
  for (uint32_t x = 0; x < sphere.Width; ++x) std::memcpy(&background[x * 3], &settings_.Backdrop, 3);
  bool reading = true;
  host_.SetBarMaximum(0, sphere.Height);
  std::vector<uint8_t> row(std::size_t{sphere.Width} * 3);
  for (uint32_t y = 0; y < sphere.Height; ++y) {
    if (reading && rows(y, row.data())) {
      rowsRead_ = y + 1;
    } else {
      reading = false;
      row = background;
    }
    TakeRow(y, row.data());
    if (rowsIn_ - sampledRows_ >= batch_) {
      SampleEndingPixels(rowsIn_);
      CutReadyBands();
    }
    host_.SetBarPosition(0, rowsIn_);
    if ((y & 63) == 0 && Stopped()) return false;
  }
  SampleEndingPixels(rowsIn_);
  CutReadyBands();
  // The side faces' bands go before the polar faces' levels come: they are done with.
  if (!FinishFaces({CubeFace::Front, CubeFace::Right, CubeFace::Back, CubeFace::Left})) return false;
  return TilePolarFaces();
}

}  // namespace pyratile
