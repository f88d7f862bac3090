#pragma once
// Buttons of a form take their disabled and hot pictures from the "^NAME^" and "!NAME!"
// entries of the resource image list they show their picture from. GUI thread only; none of
// these throws beyond allocation failures.
#include <string>
#include <vector>

class QWidget;
class TCustomImageList;
class TKPXImageListResource;
class TStringListIndex;

// For a TKPXImageListResource: adds the state names it lacks, then gives every
// TStateImageButton of Form showing a picture of it the state pictures. Nothing when either is
// null or the list is of another kind.
void SetupButtonStateImages(QWidget* Form, TCustomImageList* ImageList);
// Appends the missing "^NAME^" and "!NAME!" entries after the existing ones and reloads the
// list once when any were added; nothing for null.
void AddButtonStateImageNames(TKPXImageListResource* ImageList);
// Walks Control's children depth first; each TStateImageButton on ImageList whose ImageIndex
// names a plain entry of Names gets the indexes of its state pictures (-1 when absent).
void AssignButtonStateImages(const TStringListIndex& Index, const std::vector<std::string>& Names, QWidget* Control,
                             const TCustomImageList* ImageList);
