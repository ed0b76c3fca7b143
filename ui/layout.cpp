#include "ui/layout.h"

#include <algorithm>

namespace dbs::ui {

namespace {

// One direction: position and extent at design time, the growth of the
// client area, and whether the near and far edges hold the control.
void Follow(int& pos, int& extent, int growth, bool near, bool far) {
  if (near && far) {
    extent = std::max(0, extent + growth);
  } else if (far) {
    pos += growth;
  }
}

}  // namespace

PixelRect Anchored(const PixelRect& design, PixelSize design_client, PixelSize client, unsigned anchors) {
  PixelRect r = design;
  if (anchors & anchor::kCentre) {
    // Half of the growth: the centre line moves by that much.
    r.x += (client.width - design_client.width) / 2;
  } else {
    Follow(r.x, r.width, client.width - design_client.width, anchors & anchor::kLeft, anchors & anchor::kRight);
  }
  Follow(r.y, r.height, client.height - design_client.height, anchors & anchor::kTop, anchors & anchor::kBottom);
  return r;
}

PixelSize FittedClientSize(PixelSize natural, PixelSize frame, PixelSize available, PixelSize minimum) {
  PixelSize s = natural;
  if (available.width > 0) s.width = std::min(s.width, available.width - frame.width);
  if (available.height > 0) s.height = std::min(s.height, available.height - frame.height);
  s.width = std::max(s.width, minimum.width);
  s.height = std::max(s.height, minimum.height);
  return s;
}

}  // namespace dbs::ui
