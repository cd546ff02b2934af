#include "viewers/Layout.h"

#include <filesystem>
#include <system_error>

#include "source/VelmarUtils.h"

namespace pyratile {

std::string PadIndex5(uint32_t n) {
  std::string digits = std::to_string(n);
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  return digits;
}

std::string SourceStem(const std::string& sourceFileName) {
  const std::string name = FileNameOf(sourceFileName);
  std::string stem = name.substr(0, name.find_last_of('.'));
  if (stem.empty() || stem == "." || stem == "..") return kFallbackStem;
  return stem;
}

void EnsureFolder(const std::string& folder) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) std::filesystem::create_directory(folder, error);
}

void KnownFolders::Ensure(const std::string& folder) {
  if (known_.insert(folder).second) EnsureFolder(folder);
}

namespace {

std::string TileGroupName(const std::string& root, uint16_t level, uint32_t p, uint32_t q, const LevelTable& table) {
  return root + "TileGroup" + std::to_string(TileGroupNumber(table, level, p, q));
}

}  // namespace

std::string TileGroupPath(const std::string& root, uint32_t group) {
  return root + "TileGroup" + std::to_string(group) + kPathSeparator;
}

namespace {

std::string ZoomifyFileName(uint16_t level, uint32_t column, uint32_t row) {
  return std::to_string(level) + "-" + std::to_string(column) + "-" + std::to_string(row);
}

std::string DeepZoomFileName(uint32_t column, uint32_t row) {
  return std::to_string(column) + "_" + std::to_string(row);
}

}  // namespace

void EnsureFolderOf(KnownFolders* known, const std::string& folder) {
  if (known) {
    known->Ensure(folder);
  } else {
    EnsureFolder(folder);
  }
}

std::string PanoJSTileName(const std::string& nameBase, uint32_t level, uint32_t column, uint32_t row) {
  return nameBase + PadIndex5(level) + "_" + PadIndex5(column) + "_" + PadIndex5(row);
}

uint32_t TileGroupNumber(const LevelTable& table, uint16_t level, uint32_t p, uint32_t q) {
  uint32_t index = 0;
  for (uint16_t below = 0; below < level; ++below) index += static_cast<uint32_t>(table[below].TileCount);
  if (q > 1) index += (q - 1) * table[level].ColCount;
  index += p - 1;
  return index >> 8;
}

std::string TileGroupFolder(const std::string& root, uint16_t level, uint32_t p, uint32_t q,
                            const LevelTable& table, KnownFolders* known) {
  const std::string folder = TileGroupName(root, level, p, q, table);
  EnsureFolderOf(known, folder);
  return folder + kPathSeparator;
}

std::string ZoomifyTileName(const std::string& root, uint16_t level, uint32_t column, uint32_t row,
                            const LevelTable& table, KnownFolders* known) {
  return TileGroupFolder(root, level, column + 1, row + 1, table, known) + ZoomifyFileName(level, column, row);
}

std::string ZoomifyTilePath(const std::string& root, uint16_t level, uint32_t column, uint32_t row,
                            const LevelTable& table) {
  return TileGroupName(root, level, column + 1, row + 1, table) + kPathSeparator + ZoomifyFileName(level, column, row);
}

std::string DeepZoomLevelFolder(const std::string& root, uint32_t level, KnownFolders* known) {
  const std::string folder = root + std::to_string(level);
  EnsureFolderOf(known, folder);
  return folder + kPathSeparator;
}

std::string DeepZoomTileName(const std::string& root, uint32_t level, uint32_t column, uint32_t row,
                             KnownFolders* known) {
  return DeepZoomLevelFolder(root, level, known) + DeepZoomFileName(column, row);
}

std::string DeepZoomTilePath(const std::string& root, uint32_t level, uint32_t column, uint32_t row) {
  return root + std::to_string(level) + kPathSeparator + DeepZoomFileName(column, row);
}

}  // namespace pyratile
