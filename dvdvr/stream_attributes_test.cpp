// The probe of a recording's attributes reads it in small pieces with the
// caller's step run before each, so that a window stays alive while a slow
// drive gives them; a step that says no ends the probe.
#include "dvdvr/stream_attributes.h"

#include <gtest/gtest.h>

#include <optional>

#include "testing/recordings.h"
#include "testing/temp_folder.h"

namespace kestrel {
namespace {

TEST(StreamAttributesProbe, RunsTheStepBeforeEachPiece) {
  testing::TempFolder folder;
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(2.0)};
  const std::optional<testing::MadeRecording> made = testing::MakeRecording(recipe, folder.path());
  ASSERT_TRUE(made);
  InputFileSet set;
  ConversionSettings settings;
  OpenInputFileSet(set, made->vro.c_str(), settings);
  ChunkBuffer chunk;

  int steps = 0;
  const StreamAttributes found = ProbeStreamAttributes(set, chunk, [&] { return ++steps > 0; });
  EXPECT_TRUE(found.Complete());
  EXPECT_EQ(found.audio, AudioKind::Ac3);
  EXPECT_EQ(steps, 1) << "the first piece holds a sequence header and sound";

  steps = 0;
  const StreamAttributes stopped = ProbeStreamAttributes(set, chunk, [&] { return ++steps > 1; });
  EXPECT_EQ(steps, 1);
  EXPECT_FALSE(stopped.sequenceHeaderFound);
  EXPECT_EQ(stopped.audio, AudioKind::None);
}

}  // namespace
}  // namespace kestrel
