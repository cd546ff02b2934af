#pragma once
// The file formats tiles are written in, and how file names and descriptors call them.

#include <string_view>

namespace pyratile {

enum class TileFormat { Jpeg, Webp };

// The tile files' extension, with its dot.
constexpr std::string_view TileExtension(TileFormat format) { return format == TileFormat::Webp ? ".webp" : ".jpg"; }

// The format as tile descriptors name it.
constexpr std::string_view TileFormatName(TileFormat format) { return format == TileFormat::Webp ? "webp" : "jpg"; }

// The format as status texts name it, "Converting tile to JPG".
constexpr std::string_view TileFormatLabel(TileFormat format) { return format == TileFormat::Webp ? "WEBP" : "JPG"; }

// The format's media type.
constexpr std::string_view TileMediaType(TileFormat format) {
  return format == TileFormat::Webp ? "image/webp" : "image/jpeg";
}

}  // namespace pyratile
