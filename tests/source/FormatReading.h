#pragma once
// Probing and streaming one source file as the window does, for the tests of each source format.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "source/VelmarManager.h"
#include "tests/source/RecordingMessages.h"
#include "tests/support/SourceFixtures.h"

namespace pyratile::testing {

// Caps this process's address space extra bytes above what it uses now; false when the system refuses.
// For children of death tests, so that an allocation larger than that really fails.
inline bool CapAddressSpace(rlim_t extra) {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  const rlim_t limit = pages * sysconf(_SC_PAGESIZE) + extra;
  const rlimit capped{limit, limit};
  return setrlimit(RLIMIT_AS, &capped) == 0;
}

// Probes path by its extension in a child whose address space is capped 100 MB above what it uses now,
// and exits 0 when the probe refused the file with the message expected. For death tests; skip them under
// AddressSanitizer, which reserves more address space than the cap allows.
inline void ProbeUnderMemoryCap(const std::string& path, const std::string& expected) {
  TVelmar velmar;
  RecordingMessages messages;
  velmar.Info.FileName = path;
  if (!CapAddressSpace(rlim_t{100} << 20)) std::exit(3);
  velmar.ProbeKind(SourceKindOf(path), messages);
  if (messages.Texts != std::vector<std::string>{expected}) {
    std::fprintf(stderr, "%s\n", messages.Texts.empty() ? "no message" : messages.Texts.front().c_str());
    std::exit(1);
  }
  std::exit(velmar.Info.Valid ? 2 : 0);
}

class FormatReadingTest : public SourceTest {
 protected:
  using Bytes = std::vector<uint8_t>;

  static constexpr bool kBigEndianHost = std::endian::native == std::endian::big;

  // Probes path by its extension; the messages it showed.
  std::vector<std::string> Probe(const std::string& path) {
    messages_.Texts.clear();
    velmar_.Info.FileName = path;
    velmar_.ProbeKind(SourceKindOf(path), messages_);
    return messages_.Texts;
  }

  // Probes path, which must be accepted, and opens it for streaming.
  void ProbeAndOpen(const std::string& path) {
    const auto refusals = Probe(path);
    ASSERT_TRUE(velmar_.Info.Valid) << (refusals.empty() ? "no message" : refusals.front());
    ASSERT_TRUE(velmar_.OpenInFile(path, messages_)) << (messages_.Texts.empty() ? "" : messages_.Texts.back());
  }

  // Every row of an open stream, each expected whole.
  std::vector<Bytes> AllRows() {
    std::vector<Bytes> rows;
    for (uint32_t y = 0; y < velmar_.Info.Height; ++y) {
      const int32_t count = velmar_.ReadNextRow(static_cast<int32_t>(y));
      EXPECT_EQ(count, velmar_.Info.RowSize) << "row " << y;
      rows.emplace_back(velmar_.RowBuffer(), velmar_.RowBuffer() + std::max(count, 0));
    }
    return rows;
  }

  // The number of whole rows a stream delivers before its first short one.
  uint32_t WholeRows() {
    uint32_t y = 0;
    while (y < velmar_.Info.Height && velmar_.ReadNextRow(static_cast<int32_t>(y)) == velmar_.Info.RowSize) ++y;
    return y;
  }

  // The sound file cut in half, and the sound file with 8 bytes in the middle overwritten: each is accepted
  // by the probe (its header is whole) and stops delivering rows before the last.
  void ExpectDamageEndsTheStream(const std::string& path, const Bytes& sound) {
    Bytes cut = sound;
    cut.resize(sound.size() / 2);
    Bytes corrupt = sound;
    std::fill_n(corrupt.begin() + static_cast<std::ptrdiff_t>(sound.size() / 2), 8, 0xFF);
    for (const Bytes* damaged : {&cut, &corrupt}) {
      WriteBytes(path, *damaged);
      ProbeAndOpen(path);
      EXPECT_LT(WholeRows(), velmar_.Info.Height) << (damaged == &cut ? "cut in half" : "overwritten");
      velmar_.CloseInFile();
    }
  }

  static std::vector<Bytes> PatternRows(uint32_t width, uint32_t height, int channels, int bits,
                                        const PixelFunction& pixels = TestPattern) {
    std::vector<Bytes> rows;
    for (uint32_t y = 0; y < height; ++y) rows.push_back(ExpectedRow(pixels, y, width, channels, bits, kBigEndianHost));
    return rows;
  }

  ScratchFolder folder_;
  TVelmar velmar_;
  RecordingMessages messages_;
};

}  // namespace pyratile::testing
