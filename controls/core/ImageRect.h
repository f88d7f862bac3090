#pragma once
// The rectangle an image control paints its picture into. Pure; never throws.
#include "controls/core/TextCanvas.h"

struct TImageRectInput {
  int ClientWidth = 0;
  int ClientHeight = 0;
  int PictureWidth = 0;
  int PictureHeight = 0;
  bool Stretch = false;
  bool Proportional = false;
  bool Center = false;
};

// Stretch, or Proportional with a picture larger than the client, scales (keeping the aspect
// with Proportional); otherwise the picture keeps its size. Center centres what results.
TTextRect DestinationRect(const TImageRectInput& In);
