// The progress drawing tells its window the fraction it drew, for the
// front ends that have no canvas.
#include "authoring/progress_bar.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "testing/scripted_ui.h"

namespace kestrel {
namespace {

using platform::ProgressWork;

// A progress window that keeps the fractions it is told.
class FractionWindow : public platform::ProgressWindow {
 public:
  explicit FractionWindow(platform::DrawingContext& drawing) : drawing_(drawing) {}
  std::vector<std::pair<double, ProgressWork>> told;
  void SetCaption(std::string_view) override {}
  int32_t ClientWidth() const override { return 404; }
  int32_t ClientHeight() const override { return 60; }
  platform::DrawingContext& Drawing() override { return drawing_; }
  void ShowFraction(double fraction, ProgressWork work) override { told.emplace_back(fraction, work); }

 private:
  platform::DrawingContext& drawing_;
};

TEST(ProgressBar, TellsTheWindowTheFractionItDraws) {
  testing::ScriptedUserInterface drawing;
  auto scripted = drawing.OpenProgressWindow("", nullptr);
  FractionWindow window(scripted->Drawing());
  const platform::Rect bar{10, 20, 10 + 2 + 400, 40};  // 400 pixels inside the frame
  for (double f : {0.0, 0.1234, 0.5, 0.999, 1.0}) DrawProgressBar(window, bar, f, ProgressWork::ConvertSectors);
  DrawProgressBar(window, bar, 0.25, ProgressWork::UpdatePointers);
  window.Drawing().FillRect({10, 20, 100, 40}, {}, {});  // a drawing of something else tells nothing
  ASSERT_EQ(window.told.size(), 6u);
  const double expected[] = {0.0, 0.1234, 0.5, 0.999, 1.0, 0.25};
  for (size_t i = 0; i < window.told.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(window.told[i].first, expected[i]);
  }
  EXPECT_EQ(window.told[0].second, ProgressWork::ConvertSectors);
  EXPECT_EQ(window.told[5].second, ProgressWork::UpdatePointers);
  // The part done in the colour of its work: blue for the conversion, cyan
  // for the pointer pass.
  EXPECT_EQ(drawing.fills[1].brush, kBuilderBarColour);
  EXPECT_EQ(drawing.fills[drawing.fills.size() - 3].brush, kPointerBarColour);
}

}  // namespace
}  // namespace kestrel
