// TIFF files whose tiles or strips claim far more memory than their pixels need.

#include "tests/faults/FaultRun.h"

namespace pyratile::faults {
namespace {

class OversizedChunksTest : public FaultRun {};

TEST_F(OversizedChunksTest, TilesOfSixtyFourKilopixelsAreRefusedAtOnceNamingTheirSize) {
  UseSource("bomb.tif");
  testing::WriteBigTileTiff(settings.SourcePath);
  ASSERT_LT(fs::file_size(settings.SourcePath), 4096u);

  source.ProbeTiff(host);
  EXPECT_FALSE(source.Info.Valid);
  ASSERT_EQ(host.Messages.size(), 1u);
  EXPECT_NE(host.Messages[0].find("tiles of 65.536 x 65.536 pixels"), std::string::npos) << host.Messages[0];
  EXPECT_NE(host.Messages[0].find("300 x 200 pixels"), std::string::npos) << host.Messages[0];

  // Had the probe seen a harmless file, the run refuses the bomb all the same, before anything is written.
  source.Info.Valid = true;
  host = RecordingHost{};
  const RunResult result = Run(Viewer::PanoJS);
  EXPECT_EQ(result.Outcome, RunOutcome::OpenFailed);
  EXPECT_TRUE(fs::is_empty(out));
}

}  // namespace
}  // namespace pyratile::faults
