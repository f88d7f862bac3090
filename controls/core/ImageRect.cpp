/*
 * Settles the picture's size first and its position after that, in client coordinates.
 */
#include "controls/core/ImageRect.h"

TTextRect DestinationRect(const TImageRectInput& In) {
  const int cw = In.ClientWidth, ch = In.ClientHeight, w = In.PictureWidth, h = In.PictureHeight;
  int Width = w, Height = h;
  if (In.Stretch || (In.Proportional && (w > cw || h > ch))) {
    if (In.Proportional && w > 0 && h > 0) {
      const double Aspect = static_cast<double>(w) / h;
      if (w > h) {
        // Fits the width first and the height only if the result is too tall: 400 x 300 in a
        // client of 200 x 100 becomes 200 x 150, then 133 x 100.
        Width = cw;
        Height = static_cast<int>(cw / Aspect);
        if (Height > ch) {
          Height = ch;
          Width = static_cast<int>(ch * Aspect);
        }
      } else {
        Height = ch;
        Width = static_cast<int>(ch * Aspect);
        if (Width > cw) {
          Width = cw;
          Height = static_cast<int>(cw / Aspect);
        }
      }
    } else {
      Width = cw;
      Height = ch;
    }
  }
  int Left = 0, Top = 0;
  if (In.Center) {
    // Negative when the picture is larger than the client, so it overhangs on both sides.
    Left = (cw - Width) / 2;
    Top = (ch - Height) / 2;
  }
  return {Left, Top, Left + Width, Top + Height};
}
