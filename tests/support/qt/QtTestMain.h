#pragma once
// main() of a QtTest executable run on the harness's Xvfb: the application (numbers stay "C"),
// the Fusion style, the pointer parked off every window; then the test object's functions, or
// the child the arguments ask for (tests/support/qt/QtChild.h).
#include <QApplication>
#include <QtTest>

#include "controls/AppLocale.h"
#include "tests/support/qt/QtChild.h"
#include "tests/support/qt/Screenshot.h"

#define BG_QTEST_MAIN(TestObject)                                     \
  int main(int argc, char** argv) {                                   \
    QApplication App(argc, argv);                                     \
    RestoreNumericLocale();                                           \
    PrepareTestDisplay();                                             \
    int ChildExit = 0;                                                \
    if (RunRequestedQtChild(argc, argv, ChildExit)) return ChildExit; \
    TestObject Test;                                                  \
    return QTest::qExec(&Test, argc, argv);                           \
  }
