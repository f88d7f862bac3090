#pragma once
// What every wizard page shares.
//
// A page sits in a scroll area of its own: what it shows or hides, and texts it changes, never
// resize the wizard; where the wizard is smaller than a page needs, the page scrolls.
//
// The keyboard on a page that was just shown: the page's first input (an edit, combo
// box, list, tree, grid, slider, check box or radio button; in a group of exclusive radio
// buttons its checked one) in the focus chain's order, skipping what is hidden, disabled,
// read-only or a push button. Focusing it also switches the window's focus marks on, which
// styles otherwise show only after a Tab: the user sees where typing goes. GUI thread only.
#include <initializer_list>

class QWidget;

// Page inside a frameless scroll area that resizes it to its room (named Page's name +
// "Scroll"); the area goes into the wizard's notebook.
QWidget* ScrollablePage(QWidget* Page);

// Keeps room in Dialog's width for every button of its button row, also those that show only
// on some pages: showing them never widens the wizard.
void KeepButtonsRoom(QWidget& Dialog, std::initializer_list<QWidget*> Buttons);

// Null when the page holds no input.
QWidget* FirstInputOf(QWidget* Page);
// Focuses Preferred when it can take the focus, else FirstInputOf(Page); false when neither.
bool FocusFirstInput(QWidget* Page, QWidget* Preferred = nullptr);
