#pragma once
// The main window's shared image lists as the window builds them from the program's pictures:
// ImageListRes (commands; "X_SAVE" is picture 1, "X_COPY" picture 21) and ImageListMsg (message
// kinds: information, error, warning), loaded and given their companions.
#include <QStringList>

class QWidget;
class TKPXImageListResource;

extern const QStringList WindowImageListResNames;
TKPXImageListResource* MakeImageListRes(QWidget& Owner);
TKPXImageListResource* MakeImageListMsg(QWidget& Owner);
