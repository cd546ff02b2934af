#pragma once
// A MessageSink that keeps every text in order, and the libtiff handlers every source test runs under.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/UserPrompts.h"
#include "source/VelmarManager.h"

namespace pyratile::testing {

struct RecordingMessages : MessageSink {
  std::vector<std::string> Texts;
  void ShowMessage(const std::string& text) override { Texts.push_back(text); }
};

class SourceTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallTiffHandlers(); }
};

}  // namespace pyratile::testing
