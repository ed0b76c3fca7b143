// How dialogs size themselves, for every toolkit: the size a dialog starts
// with on a given screen, and where a control goes when its dialog is
// resized. A toolkit measures in pixels (after turning dialog units or text
// cells into pixels its own way) and calls these; the policy itself — which
// control follows which edge — is the caller's (ui/main_window.cpp for the
// main dialog).
#pragma once

namespace dbs::ui {

struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize&) const = default;
};

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelRect&) const = default;
};

// The edges of its dialog a control keeps its distance to. A control tied to
// two opposite edges grows and shrinks with the dialog; tied to one, it moves
// with that edge; tied to neither (in a direction), it stays where it is.
// Tied to the vertical centre line instead (a row of centred buttons), it
// keeps its distance to that line and its width.
namespace anchor {
inline constexpr unsigned kLeft = 1;
inline constexpr unsigned kTop = 2;
inline constexpr unsigned kRight = 4;
inline constexpr unsigned kBottom = 8;
inline constexpr unsigned kAll = kLeft | kTop | kRight | kBottom;
inline constexpr unsigned kCentre = 16;
}  // namespace anchor

// Where a control laid out at `design` in a client area of `design_client`
// goes in a client area of `client`, tied to the edges in `anchors`. A
// control never gets a negative size.
PixelRect Anchored(const PixelRect& design, PixelSize design_client, PixelSize client, unsigned anchors);

// The client size a dialog starts with: its own size `natural`, made smaller
// where the screen's free area `available` cannot hold it with the window's
// frame `frame` (title bar and borders), but never below `minimum`.
PixelSize FittedClientSize(PixelSize natural, PixelSize frame, PixelSize available, PixelSize minimum = {});

}  // namespace dbs::ui
