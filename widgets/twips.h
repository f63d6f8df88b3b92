// Twips and pixels: the unit every window's sizes are given in and its conversion at a logical
// resolution. Pure arithmetic, in the core.
#pragma once

#include <QtGlobal>

namespace corvane {

// Twips and pixels at a logical resolution: 15 twips per pixel at 96 dots per inch.
inline int TwipsToPixels(int twips, double dpi) {
  return qRound(twips * dpi / 1440.0);
}
inline int PixelsToTwips(int pixels, double dpi) {
  return qRound(pixels * 1440.0 / dpi);
}

}  // namespace corvane
