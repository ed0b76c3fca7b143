// The sizing rules every toolkit follows: where an anchored control goes
// when its dialog is resized, and the size a dialog starts with on a small
// screen.
#include <gtest/gtest.h>

#include "ui/layout.h"

namespace dbs::test {
namespace {

using ui::PixelRect;
using ui::PixelSize;
namespace anchor = ui::anchor;

TEST(LayoutTest, AnchoredControlsFollowTheirEdges) {
  const PixelRect design{10, 20, 300, 200};
  const PixelSize was{1000, 700};
  struct Case {
    const char* what;
    unsigned anchors;
    PixelSize now;
    PixelRect want;
  } cases[] = {
      {"all edges: grows", anchor::kAll, {1200, 760}, {10, 20, 500, 260}},
      {"all edges: shrinks", anchor::kAll, {900, 650}, {10, 20, 200, 150}},
      {"right only: moves", anchor::kRight | anchor::kTop, {1200, 760}, {210, 20, 300, 200}},
      {"bottom only: moves", anchor::kLeft | anchor::kBottom, {1200, 760}, {10, 80, 300, 200}},
      {"right and bottom: moves both ways", anchor::kRight | anchor::kBottom, {900, 650}, {-90, -30, 300, 200}},
      {"left and right: grows across only", anchor::kLeft | anchor::kRight | anchor::kBottom, {1100, 710},
       {10, 30, 400, 200}},
      {"no edge: stays", 0, {1200, 760}, {10, 20, 300, 200}},
      {"centre and bottom: keeps its distance to the centre", anchor::kCentre | anchor::kBottom, {1200, 760},
       {110, 80, 300, 200}},
      {"centre: shrinking moves it left by half", anchor::kCentre | anchor::kTop, {900, 700}, {-40, 20, 300, 200}},
      {"never below nothing", anchor::kAll, {600, 400}, {10, 20, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::Anchored(design, was, c.now, c.anchors), c.want) << c.what;
}

TEST(LayoutTest, DialogsStartNoLargerThanTheScreen) {
  const PixelSize frame{16, 48};
  struct Case {
    const char* what;
    PixelSize natural, available, minimum, want;
  } cases[] = {
      // The main dialog in the units of a wide font on a 1024 x 768 screen.
      {"too wide and too high", {1167, 773}, {1024, 768}, {303, 599}, {1008, 720}},
      {"fits", {984, 704}, {1024, 768}, {0, 0}, {984, 704}},
      {"only too high", {800, 900}, {1920, 800}, {0, 0}, {800, 752}},
      {"the minimum wins over the screen", {1167, 773}, {640, 480}, {303, 599}, {624, 599}},
      {"unknown screen", {1167, 773}, {0, 0}, {0, 0}, {1167, 773}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ui::FittedClientSize(c.natural, frame, c.available, c.minimum), c.want) << c.what;
}

}  // namespace
}  // namespace dbs::test
