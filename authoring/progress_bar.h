// The conversion's progress bar: a one-pixel black frame around `bar`, the
// part done filled in the colour of its work and the rest in white; the
// window is then told the fraction.
#pragma once

#include "platform/ui.h"

namespace kestrel {

inline constexpr platform::Rgb kBuilderBarColour{0, 0, 255};   // sectors converted
inline constexpr platform::Rgb kPointerBarColour{0, 255, 255}; // navigation packs updated

constexpr platform::Rgb BarColourOf(platform::ProgressWork work) {
  return work == platform::ProgressWork::UpdatePointers ? kPointerBarColour : kBuilderBarColour;
}

inline void DrawProgressBar(platform::DrawingContext& dc, const platform::Rect& bar, double fraction,
                            platform::Rgb doneColour) {
  constexpr platform::Rgb kBlack{0, 0, 0};
  constexpr platform::Rgb kWhite{255, 255, 255};
  if (fraction < 0) fraction = 0;
  if (fraction > 1) fraction = 1;
  dc.FrameRect(bar, kBlack);
  const platform::Rect inner{bar.left + 1, bar.top + 1, bar.right - 1, bar.bottom - 1};
  const int32_t w = inner.right - inner.left;
  const int32_t x = inner.left + static_cast<int32_t>(w * fraction + 0.5);
  dc.FillRect({inner.left, inner.top, x, inner.bottom}, doneColour, doneColour);
  dc.FillRect({x, inner.top, inner.right, inner.bottom}, kWhite, kWhite);
}

inline void DrawProgressBar(platform::ProgressWindow& window, const platform::Rect& bar, double fraction,
                            platform::ProgressWork work) {
  if (fraction < 0) fraction = 0;
  if (fraction > 1) fraction = 1;
  DrawProgressBar(window.Drawing(), bar, fraction, BarColourOf(work));
  window.ShowFraction(fraction, work);
}

}  // namespace kestrel
